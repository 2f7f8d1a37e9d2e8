# find_bench: whole finds through the main window and whole quorvane --find
# processes against nginx on 127.0.0.1, side by side with curl and a curl | rg
# pipeline; peak memory, growth with the page's size and a thousand small finds
# in one process. It starts nginx with
# the tests' fixture, so it exists only where the tests are built.
include_guard(GLOBAL)

if(TARGET quorvane_testsupport)
    qt_add_executable(find_bench
        ${CMAKE_CURRENT_LIST_DIR}/find_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/benchdocument.h
        ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
    target_link_libraries(find_bench PRIVATE quorvane_gui quorvane_testsupport)
    target_compile_features(find_bench PRIVATE cxx_std_20)
    # The program itself, run whole for the --find figures.
    target_compile_definitions(find_bench PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
    add_dependencies(find_bench quorvane)
    # Beside scan_bench, wherever this file is included from.
    set_target_properties(find_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# memory_bench: peak memory of finds on hostile and huge pages, generated as
# they are sent.
qt_add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(memory_bench PRIVATE quorvane_gui)
set_target_properties(memory_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
