orvane_bench(ui_actions DEPS orvane_engine)
