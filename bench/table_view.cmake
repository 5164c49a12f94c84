orvane_bench(table_view DEPS orvane_bindings)
