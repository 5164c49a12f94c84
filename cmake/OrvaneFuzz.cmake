# Fuzz targets. Each one is a file defining LLVMFuzzerTestOneInput plus a seed
# corpus folder.
#   orvane_fuzz(<name> SOURCE <fuzzer.cc> CORPUS <dir> DEPS <targets...>
#               [SOURCES <more sources compiled into the target...>])
# Always (any compiler, with the tests): replay_<name> runs every seed through
# the entry, registered with ctest as Fuzz.<name>.Corpus.
# With ORVANE_FUZZ=ON (clang only): fuzz_<name>, the libFuzzer program, with
# AddressSanitizer and UndefinedBehaviorSanitizer; the whole build is then
# instrumented for coverage, so such a build tree is for fuzzing only.
# `fuzz_targets` builds them all, and fuzz_targets.txt in the build tree lists
# "<program> <corpus>" per line for scripts/fuzz.sh.
option(ORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(ORVANE_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz_targets.txt)
if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  set(ORVANE_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitizer-ignorelist.txt)
  add_compile_options(-fsanitize=fuzzer-no-link ${ORVANE_FUZZ_FLAGS})
  add_link_options(${ORVANE_FUZZ_FLAGS})
  add_custom_target(fuzz_targets)
  file(WRITE ${ORVANE_FUZZ_LIST} "")
endif()

# Sets `out` to TRUE when the targets link the engine's director
# (orvane_engine_2d), directly or through what they link.
function(orvane_fuzz_reaches_director out)
  set(pending ${ARGN})
  set(seen "")
  set(${out} FALSE PARENT_SCOPE)
  while(pending)
    list(POP_FRONT pending target)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" target "${target}")
    if(target STREQUAL "orvane_engine_2d")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${target} OR target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(property INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
endfunction()

function(orvane_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS;SOURCES" ${ARGN})
  if(NOT IS_ABSOLUTE "${ARG_SOURCE}")
    set(ARG_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
  endif()
  if(NOT IS_ABSOLUTE "${ARG_CORPUS}")
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ REGEX "^[^/]")
  # A target that reaches the director gets the engine's services handed
  # down before its first input, as the programs do.
  orvane_fuzz_reaches_director(reaches_director ${ARG_DEPS})
  if(reaches_director)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzEngineServices.cpp)
  endif()
  if(ORVANE_TESTS AND NOT ORVANE_FUZZ)
    add_executable(replay_${name} ${ARG_SOURCE} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzReplayMain.cpp)
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
    if(reaches_director)
      target_compile_definitions(replay_${name} PRIVATE ORVANE_FUZZ_INITIALIZE)
    endif()
    add_test(NAME Fuzz.${name}.Corpus COMMAND replay_${name} ${ARG_CORPUS})
    set_tests_properties(Fuzz.${name}.Corpus PROPERTIES LABELS fuzz)
  endif()
  if(ORVANE_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzLeakSuppressions.cpp)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
    add_dependencies(fuzz_targets fuzz_${name})
    file(APPEND ${ORVANE_FUZZ_LIST} "${PROJECT_BINARY_DIR}/fuzz/fuzz_${name} ${ARG_CORPUS}\n")
  endif()
endfunction()
