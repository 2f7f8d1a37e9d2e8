# quorvane_test(tst_commondialog ...) lines go here
