# Needs the loopback server of the test support (built with the tests).
if(TARGET orvane_test_support)
  orvane_bench(http_request DEPS orvane_extensions orvane_curl orvane_test_support)
endif()
