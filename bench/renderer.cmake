orvane_bench(renderer DEPS orvane_engine PkgConfig::EPOXY)
