orvane_bench(crypto DEPS orvane_extensions orvane_bindings orvane_luajit OpenSSL::Crypto)
