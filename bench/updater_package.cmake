orvane_bench(updater_package DEPS orvane_game orvane_httplib)

# libFuzzer target for the update package's entry-name check and unpacker;
# needs clang:
#   cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DORVANE_FUZZ=ON ...
#   mkdir -p unpack_work && fuzz_updater_unpack unpack_work tests/game/updater/unpack_corpus
# (libFuzzer adds what it finds to the first folder only).
# The seed corpus is replayed by the normal test run (UnpackFuzzCorpusTest).
option(ORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ORVANE_FUZZ)
  add_executable(fuzz_updater_unpack
                 ${PROJECT_SOURCE_DIR}/tests/game/updater/fuzz/unpack_fuzzer.cc
                 ${PROJECT_SOURCE_DIR}/src/game/updater/PackageUnpacker.cpp
                 ${PROJECT_SOURCE_DIR}/src/engine/base/Log.cpp)
  target_include_directories(fuzz_updater_unpack PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(fuzz_updater_unpack PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_updater_unpack PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_updater_unpack PRIVATE orvane_minizip Threads::Threads)
endif()
