orvane_bench(crypto DEPS orvane_extensions orvane_bindings OpenSSL::Crypto)
