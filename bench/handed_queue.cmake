orvane_bench(handed_queue DEPS orvane_engine)
