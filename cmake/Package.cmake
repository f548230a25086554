# make package: two Debian packages built by CPack from the install components. tessaly holds
# the window, tessaly-cli and the socket helper, whose postinst makes the group tessaly and grants
# the helper its capabilities; tessaly-modsim, the module simulator, is a package of its own so
# that it lands only where someone asks for it. Both are native packages with a changelog and a
# machine-readable copyright file in their documentation folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessaly Maintainers <maintainers@tessaly.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSALY_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed through DESTDIR, which tells the install script that a package is being built.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tessaly modsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TESSALY_PACKAGE_NAME tessaly)
set(CPACK_DEBIAN_TESSALY_PACKAGE_DEPENDS "adduser, libcap2-bin")
set(CPACK_DEBIAN_TESSALY_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_TESSALY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/res/debian/postinst ${PROJECT_SOURCE_DIR}/res/debian/postrm
    ${PROJECT_SOURCE_DIR}/res/debian/conffiles)
set(CPACK_COMPONENT_TESSALY_DESCRIPTION
    "find network modules on the local segment and upgrade their firmware
Tessaly finds every small network module on the PC's local Ethernet segment
with a UDP broadcast search, opens a module's web page, and upgrades its
firmware by turning the PC into a temporary boot server: TFTP, and DHCP/BOOTP
for modules that boot into their loader. tessaly-cli drives the same engines
from scripts. Only members of the group tessaly may start the servers.")

set(CPACK_DEBIAN_MODSIM_PACKAGE_NAME tessaly-modsim)
set(CPACK_DEBIAN_MODSIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_MODSIM_DESCRIPTION
    "simulated network modules for trying out Tessaly
tessaly-modsim answers Tessaly's discovery broadcasts as one or many network
modules, fetches the image that an upgrade request names, and boots from the
network by DHCP or BOOTP and TFTP, for demonstrations and tests without real
modules at hand.")

# Each package's documentation folder: the changelog and the copyright file that Debian asks for.
set(doc_files ${CMAKE_BINARY_DIR}/debian-doc)
add_custom_command(OUTPUT ${doc_files}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_files}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/res/debian/changelog > ${doc_files}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/res/debian/changelog)
add_custom_target(tessaly_debian_doc ALL DEPENDS ${doc_files}/changelog.gz)
foreach(component tessaly modsim)
    set(package tessaly)
    if(component STREQUAL modsim)
        set(package tessaly-modsim)
    endif()
    install(FILES ${doc_files}/changelog.gz ${PROJECT_SOURCE_DIR}/res/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
include(CPack)
