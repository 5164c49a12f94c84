orvane_bench(physics DEPS orvane_engine)
