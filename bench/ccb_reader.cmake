orvane_bench(ccb_reader DEPS orvane_engine)
