orvane_bench(node_binding DEPS orvane_bindings)
