orvane_bench(tts_latency DEPS orvane_platform)
target_include_directories(bench_tts_latency SYSTEM PRIVATE ${ESPEAK_NG_INCLUDE_DIR})
