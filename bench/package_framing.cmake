orvane_bench(package_framing DEPS orvane_game)
