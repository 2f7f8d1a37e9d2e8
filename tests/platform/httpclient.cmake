quorvane_test(tst_httpclient tst_httpclient.cpp)
# Starts nginx and moves tens of MiB through loopback; give it room on a busy machine.
set_tests_properties(tst_httpclient PROPERTIES TIMEOUT 600)
