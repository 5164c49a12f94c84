orvane_bench(filters DEPS orvane_engine PkgConfig::EPOXY)
