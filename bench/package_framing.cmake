orvane_bench(package_framing DEPS orvane_game)

# libFuzzer target for the package framing; needs clang:
#   cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DORVANE_FUZZ=ON ...
#   fuzz_package_framing tests/game/network/framing_corpus
# The seed corpus is replayed by the normal test run (FramingFuzzCorpusTest).
if(ORVANE_FUZZ)
  file(GLOB network_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/game/network/*.cpp)
  add_executable(fuzz_package_framing
                 ${PROJECT_SOURCE_DIR}/tests/game/network/fuzz/framing_fuzzer.cc
                 ${network_sources}
                 ${PROJECT_SOURCE_DIR}/src/engine/base/Log.cpp)
  target_include_directories(fuzz_package_framing PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(fuzz_package_framing PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_package_framing PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_package_framing PRIVATE Threads::Threads)
endif()
