orvane_bench(studio_readers DEPS orvane_engine)
