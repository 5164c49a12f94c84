orvane_bench(conversions DEPS orvane_script)
