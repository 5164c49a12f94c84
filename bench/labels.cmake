orvane_bench(labels DEPS orvane_engine PkgConfig::EPOXY)
