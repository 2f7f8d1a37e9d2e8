# Whole finds and saves against faulty servers and disks, and a long run of finds.
quorvane_test(tst_faultmatrix tst_faultmatrix.cpp)
quorvane_test(tst_diskfaults tst_diskfaults.cpp)
quorvane_test(tst_soak tst_soak.cpp)
