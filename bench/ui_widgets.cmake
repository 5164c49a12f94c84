orvane_bench(ui_widgets DEPS orvane_engine)
