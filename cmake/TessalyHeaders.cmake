# tessaly_headers(<target> PUBLIC|PRIVATE <header>...)
#
# Headers are included by their path from the project root ("platform/UdpSocket.h"), but the
# root itself is on no include path. Each target gets an include folder of its own in the build
# tree that holds links to the headers it lists, at those same paths, and nothing else. A file
# that includes a header of a library its target does not link then fails to compile, so every
# dependency between folders is a declared link. Headers are named relative to the current
# source folder, or by absolute path.
function(tessaly_headers target scope)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    # Rebuilt on every configure, so that a header taken off a list disappears from the folder.
    file(REMOVE_RECURSE ${root})
    if(NOT ARGN)
        return()
    endif()
    foreach(header ${ARGN})
        get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "${target}: no header ${source}")
        endif()
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
        get_filename_component(folder ${root}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
endfunction()
