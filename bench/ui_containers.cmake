orvane_bench(ui_containers DEPS orvane_engine)
