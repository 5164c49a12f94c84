# Fuzz targets. Each one is a file defining LLVMFuzzerTestOneInput plus a seed
# corpus folder.
#   orvane_fuzz(<name> SOURCE <fuzzer.cc> CORPUS <dir> DEPS <targets...>)
# Always (any compiler, with the tests): replay_<name> runs every seed through
# the entry, registered with ctest as Fuzz.<name>.Corpus.
# With ORVANE_FUZZ=ON (clang only): fuzz_<name>, the libFuzzer program.
option(ORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

function(orvane_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(NOT IS_ABSOLUTE "${ARG_SOURCE}")
    set(ARG_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
  endif()
  if(NOT IS_ABSOLUTE "${ARG_CORPUS}")
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  if(ORVANE_TESTS)
    add_executable(replay_${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzReplayMain.cpp)
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
    add_test(NAME Fuzz.${name}.Corpus COMMAND replay_${name} ${ARG_CORPUS})
    set_tests_properties(Fuzz.${name}.Corpus PROPERTIES LABELS fuzz)
  endif()
  if(ORVANE_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()
