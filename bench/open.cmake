# open_bench: how long the window stalls while a file is opened for editing,
# against the file's size, and the longest file that opens within a second.
qt_add_executable(open_bench ${CMAKE_CURRENT_LIST_DIR}/open_bench.cpp)
target_link_libraries(open_bench PRIVATE quorvane_gui Qt6::Test)
target_compile_features(open_bench PRIVATE cxx_std_20)
