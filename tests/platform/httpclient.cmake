# quorvane_test(tst_httpclient ...) lines go here
