# cli_bench: the command line's whole processes against curl's: one --find
# against one curl, a thousand of each one after another, and --input of a
# thousand addresses, eight at once, against xargs and curl over the same
# list. It starts nginx with the tests' fixture, so it exists only where the
# tests are built.
include_guard(GLOBAL)

if(TARGET quorvane_testsupport)
    qt_add_executable(cli_bench ${CMAKE_CURRENT_LIST_DIR}/cli_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/benchdocument.h ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
    target_link_libraries(cli_bench PRIVATE quorvane_core quorvane_testsupport)
    target_compile_definitions(cli_bench PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
    add_dependencies(cli_bench quorvane)
    set_target_properties(cli_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
