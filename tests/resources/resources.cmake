quorvane_test(tst_resources GUI tst_resources.cpp)
# The icon file goes only into the Windows program file, so the test reads it from the sources.
target_compile_definitions(tst_resources PRIVATE
    QUORVANE_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/src/resources")
