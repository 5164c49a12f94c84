orvane_bench(particles3d DEPS orvane_engine)
