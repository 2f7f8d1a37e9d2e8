# diffcommand_bench: the time and peak memory of a quorvane --diff process on two
# retrievals of 1,000,000 hyperlinks with 1 % changed, and its answer against
# comm of the two sorted --format absolute outputs.
include_guard(GLOBAL)

qt_add_executable(diffcommand_bench ${CMAKE_CURRENT_LIST_DIR}/diffcommand_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/benchstats.h)
target_link_libraries(diffcommand_bench PRIVATE quorvane_core)
target_compile_definitions(diffcommand_bench PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
add_dependencies(diffcommand_bench quorvane)
set_target_properties(diffcommand_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
