orvane_bench(csloader DEPS orvane_engine)
# The layout fixture the scene-loader tests load.
target_include_directories(bench_csloader PRIVATE ${PROJECT_SOURCE_DIR}/tests)
