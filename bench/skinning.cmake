orvane_bench(skinning DEPS orvane_engine)
