# compare_window_bench: how long the main window stalls while the Links
# window compares two retrievals of 1,000,000 links and shows the page's timeline.
qt_add_executable(compare_window_bench ${CMAKE_CURRENT_LIST_DIR}/compare_window_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windowstall.h ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
target_link_libraries(compare_window_bench PRIVATE quorvane_gui Qt6::Test)
target_compile_features(compare_window_bench PRIVATE cxx_std_20)
