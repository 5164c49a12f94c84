orvane_bench(gl_module DEPS orvane_bindings PkgConfig::EPOXY)
