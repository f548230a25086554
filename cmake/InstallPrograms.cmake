# tessaly_install_program(<target> <destination> <component>)
# Installs a program without the compilers' .comment section, which a package does not need.
function(tessaly_install_program target destination component)
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")"
        COMPONENT ${component})
endfunction()
