# Whole finds and saves against faulty servers and disks, and a long run of finds.
quorvane_test(tst_faultmatrix GUI tst_faultmatrix.cpp)
add_dependencies(tst_faultmatrix quorvane)
target_compile_definitions(tst_faultmatrix PRIVATE QUORVANE_PROGRAM="$<TARGET_FILE:quorvane>")
quorvane_test(tst_diskfaults GUI tst_diskfaults.cpp)
quorvane_test(tst_soak GUI tst_soak.cpp)
