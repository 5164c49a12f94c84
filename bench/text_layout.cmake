orvane_bench(text_layout DEPS orvane_engine)
