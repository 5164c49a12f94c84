orvane_bench(frame_loop DEPS orvane_engine)
