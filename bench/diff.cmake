# diff_bench: the compare of two link files of 1,000,000 hyperlinks each with
# about 1 % changes, its time and peak memory in a process of its own, its
# answer checked against sort and comm over the two address lists, and the
# timeline of a page with 100 retrievals of 10,000 links.
qt_add_executable(diff_bench ${CMAKE_CURRENT_LIST_DIR}/diff_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
target_link_libraries(diff_bench PRIVATE quorvane_core)
target_compile_features(diff_bench PRIVATE cxx_std_20)
set_target_properties(diff_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
