orvane_bench(timeline DEPS orvane_engine)
