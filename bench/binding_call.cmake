orvane_bench(binding_call DEPS orvane_bindings)
