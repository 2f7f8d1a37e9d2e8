# Whole finds and saves against faulty servers and disks, and a long run of finds.
quorvane_test(tst_faultmatrix GUI tst_faultmatrix.cpp)
add_dependencies(tst_faultmatrix quorvane)
target_compile_definitions(tst_faultmatrix PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
quorvane_test(tst_diskfaults GUI tst_diskfaults.cpp)
add_dependencies(tst_diskfaults quorvane)
target_compile_definitions(tst_diskfaults PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
quorvane_test(tst_soak GUI tst_soak.cpp)
# The window's File, Save under a file size limit, on a real X server by real key presses.
add_test(NAME real_sizelimit
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_sizelimit.sh
                 $<TARGET_FILE:quorvane> ${CMAKE_BINARY_DIR}/artifacts)
set_tests_properties(real_sizelimit PROPERTIES TIMEOUT 90)
