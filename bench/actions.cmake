orvane_bench(actions DEPS orvane_engine)
