orvane_bench(physics DEPS orvane_engine orvane_chipmunk)
