orvane_bench(startup DEPS orvane_platform)
add_dependencies(bench_startup Orvane)
target_compile_definitions(bench_startup PRIVATE ORVANE_PROGRAM="$<TARGET_FILE:Orvane>")
