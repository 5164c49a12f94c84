orvane_bench(skeleton DEPS orvane_engine)
