orvane_bench(startup DEPS orvane_platform)
add_dependencies(bench_startup Orvane)
target_compile_definitions(bench_startup PRIVATE ORVANE_PROGRAM="$<TARGET_FILE:Orvane>")
# The Xvfb server of the test support, for the windowed case.
target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
