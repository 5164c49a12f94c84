orvane_bench(sprites DEPS orvane_engine PkgConfig::EPOXY)
