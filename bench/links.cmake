# links_bench: how long the main window stalls while the Links window fills
# with 100,000 rows and works out its rows shown.
qt_add_executable(links_bench ${CMAKE_CURRENT_LIST_DIR}/links_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windowstall.h ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
target_link_libraries(links_bench PRIVATE quorvane_gui Qt6::Test)
target_compile_features(links_bench PRIVATE cxx_std_20)
