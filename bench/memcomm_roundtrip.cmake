orvane_bench(memcomm_roundtrip DEPS orvane_game orvane_test_support)

# libFuzzer target for the pb decoders; needs clang:
#   cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DORVANE_FUZZ=ON ...
#   fuzz_pb_decoders tests/game/memcomm/pb_corpus
# The seed corpus is replayed by the normal test run (PbFuzzCorpusTest).
option(ORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ORVANE_FUZZ)
  add_executable(fuzz_pb_decoders
                 ${PROJECT_SOURCE_DIR}/tests/game/memcomm/fuzz/pb_decoder_fuzzer.cc
                 ${PROJECT_SOURCE_DIR}/src/game/pb/ProtobufWire.cpp)
  target_include_directories(fuzz_pb_decoders PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/game/memcomm)
  target_compile_options(fuzz_pb_decoders PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_pb_decoders PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_pb_decoders PRIVATE orvane_luajit)
endif()
