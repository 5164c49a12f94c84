orvane_bench(script_touch DEPS orvane_bindings)
