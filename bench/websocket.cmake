orvane_bench(websocket DEPS orvane_engine orvane_test_support OpenSSL::Crypto)
