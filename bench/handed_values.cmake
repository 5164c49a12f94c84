orvane_bench(handed_values DEPS orvane_script orvane_engine orvane_luajit)
# The tests' temporary folder for the 20 MB file.
target_include_directories(bench_handed_values PRIVATE ${PROJECT_SOURCE_DIR}/tests)
