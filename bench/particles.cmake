orvane_bench(particles DEPS orvane_engine PkgConfig::EPOXY)
