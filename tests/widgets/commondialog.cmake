quorvane_test(tst_commondialog GUI tst_commondialog.cpp)
