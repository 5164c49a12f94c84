orvane_bench(script_cipher DEPS orvane_script)
