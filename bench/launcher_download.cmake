orvane_bench(launcher_download DEPS orvane_launcher orvane_curl OpenSSL::Crypto)
