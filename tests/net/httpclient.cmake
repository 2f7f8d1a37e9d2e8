quorvane_test(tst_httpclient CORE tst_httpclient.cpp)
# Its compressed bodies are packed with zlib directly.
target_link_libraries(tst_httpclient PRIVATE ZLIB::ZLIB)
# Starts nginx and moves tens of MiB through loopback; give it room on a busy machine.
set_tests_properties(tst_httpclient PROPERTIES TIMEOUT 600)
