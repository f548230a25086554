# The hardening Debian builds its own packages with, as dpkg-buildflags gives it (fortified
# functions, stack protector, format checks, relocations read-only and bound at start-up), for
# every build type; optimisation and debugging stay the build type's. Sanitizer and fuzzer
# builds bring their own instrumentation and go without.
find_program(TESSALY_DPKG_BUILDFLAGS dpkg-buildflags)
if(TESSALY_DPKG_BUILDFLAGS AND NOT TESSALY_SANITIZE AND NOT TESSALY_FUZZ)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${TESSALY_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g|ffile-prefix-map=.*)$")
        set(hardening_${kind} ${flags})
    endforeach()
    # Fortification needs the optimiser: a Debug build would only warn about it.
    list(TRANSFORM hardening_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE=.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
    add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
    add_link_options(${hardening_LDFLAGS})
    message(STATUS "Hardening: ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS}")
endif()
