# scan_bench: the hyperlink scan alone, in memory, against a plain byte loop,
# and the <base href> search that runs beside it. It compiles its own copies of
# their sources, so that the figures are those of optimised code even in a
# Debug build, whose library is built without -O.
add_executable(scan_bench
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/report/hyperlinkscan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/report/basefinder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/report/attributevalue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/report/characterreferences.cpp)
target_link_libraries(scan_bench PRIVATE quorvane_core)
# The reference scan of tests/support, which is header only.
target_include_directories(scan_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests)
target_compile_features(scan_bench PRIVATE cxx_std_20)
if(MSVC)
    target_compile_options(scan_bench PRIVATE /O2)
else()
    target_compile_options(scan_bench PRIVATE -O2)
endif()
