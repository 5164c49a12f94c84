orvane_bench(updater_package DEPS orvane_game orvane_curl orvane_minizip orvane_httplib OpenSSL::Crypto)
