# check_bench: a check of 10,000 distinct links on nginx (the tests' fixture)
# against xargs -P8 curl -I over the same list; the same links with fragments
# into 50 pages against them without; hosts of the fault server that throttle;
# a fixture site of known answers; and the program's memory for a check of
# many links, and of many redirected ones. Exists where the tests are built.
include_guard(GLOBAL)

if(TARGET quorvane_testsupport)
    qt_add_executable(check_bench ${CMAKE_CURRENT_LIST_DIR}/check_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
    target_link_libraries(check_bench PRIVATE quorvane_core quorvane_testsupport)
    target_compile_features(check_bench PRIVATE cxx_std_20)
    target_compile_definitions(check_bench PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
    add_dependencies(check_bench quorvane)
    set_target_properties(check_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
