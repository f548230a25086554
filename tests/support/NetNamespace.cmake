# tessaly_netns: the network namespace helper that the network tests and the benchmarks share.
# The benchmarks are built even where GoogleTest is missing and the tests are left out, so both
# folders include this file and the first one defines the library.
if(NOT TARGET tessaly_netns)
    add_library(tessaly_netns STATIC ${CMAKE_CURRENT_LIST_DIR}/NetNamespace.cpp)
    tessaly_headers(tessaly_netns PUBLIC ${CMAKE_CURRENT_LIST_DIR}/NetNamespace.h)
    target_link_libraries(tessaly_netns PUBLIC Qt6::Core PRIVATE tessaly_platform)
endif()
