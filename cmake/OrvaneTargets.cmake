# A library's users, and its own sources, find its headers through an include
# root that holds its folder alone (a link to src/<folder>). A library so sees
# the headers of what it links and nothing else: an include of a layer it does
# not depend on fails to compile, as tools/layers fails the order check.
# orvane_include_root(<target> PUBLIC|INTERFACE <folder relative to src/>)
function(orvane_include_root target scope folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The files of one folder are compiled a few at a time as one unit: most of a
# file's compile time goes to parsing the engine's (and the tests')
# headers, which a unit parses once for all its files. A unit holds files of
# one folder only, so a file added to a folder regroups that folder alone;
# file-local names of the files of one folder must differ. Generated sources
# are already split for parallel builds and stay on their own.
# ORVANE_UNITY=OFF compiles every file on its own.
option(ORVANE_UNITY "Compile the files of a folder together, a few at a time" ON)
set(ORVANE_UNITY_FILES 8 CACHE STRING "Files compiled together at most")
function(orvane_unity_groups target)
  if(NOT ORVANE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # gcc takes a unit's included .cpp files for headers, and warns of every
  # test fixture or helper type in an anonymous namespace used by a class.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(sources ${ARGN})
  list(SORT sources)
  foreach(source ${sources})
    string(FIND "${source}" "${CMAKE_CURRENT_SOURCE_DIR}/" at)
    if(NOT at EQUAL 0 OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${target}_${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR unit "${count_${key}} / ${ORVANE_UNITY_FILES}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${key}_${unit})
  endforeach()
endfunction()

# One static library per folder of src/, from every source file in it.
# orvane_library(<folder> [DEPS <targets...>] [PRIVATE <targets...>] [EXCLUDE <regex>] [NO_UNITY])
# DEPS are what the folder's headers include, handed on to its users;
# PRIVATE what only its sources include or call. NO_UNITY compiles each file
# on its own, for folders whose files share file-local names on purpose.
function(orvane_library folder)
  cmake_parse_arguments(ARG "NO_UNITY" "EXCLUDE" "DEPS;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(target orvane_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    if(NOT ARG_NO_UNITY)
      orvane_unity_groups(${target} ${sources})
    endif()
    orvane_include_root(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE})
    add_dependencies(${target} orvane_layer_check)
  else()
    add_library(${target} INTERFACE)
    orvane_include_root(${target} INTERFACE ${folder})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# One GoogleTest program per folder of tests/.
# orvane_tests(<area> DEPS <targets...> [ONE_PROCESS_SHARDS <n>])
function(orvane_tests area)
  cmake_parse_arguments(ARG "" "ONE_PROCESS_SHARDS" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${area}_tests)
  add_executable(${target} ${sources})
  orvane_unity_groups(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} orvane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # The area's shared fixtures sit at its root, above the module folders.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Parsing GoogleTest and GoogleMock took a tenth of a cold build, once per
  # unit; optimising the tests' own code (assertions, fixtures) past -O1 took
  # another tenth and buys them nothing, as the code under test is a library.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  # One ctest entry per test suite, each suite in a process of its own: a
  # suite that leans on another's leftovers fails. A process per test would
  # pay the start-up (a GL context, every Lua binding registered) for each
  # of some 2,500 tests, four fifths of the suite's CPU time. The entries
  # are listed from the program after each link.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D AREA=${area}
            -D WORKDIR=${CMAKE_CURRENT_SOURCE_DIR} -D OUT=${suites}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteSuiteTests.cmake
    BYPRODUCTS ${suites} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  # Once more as one process, as a developer runs it: a test that leaves the
  # director, the GL context or a singleton changed fails a later one. A long
  # program runs as a few processes instead, each taking every n-th test
  # (GoogleTest's sharding), so that no entry holds up the end of a parallel
  # run; each process still runs tests of every suite after one another.
  # They start first: their cost tells ctest to, also without a previous run.
  # Mesa draws on the test's own thread, as in the entries per suite
  # (WriteSuiteTests.cmake says why).
  set(shards 1)
  if(ARG_ONE_PROCESS_SHARDS)
    set(shards ${ARG_ONE_PROCESS_SHARDS})
  endif()
  if(shards EQUAL 1)
    add_test(NAME ${target}.AllInOneProcess COMMAND ${target}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${target}.AllInOneProcess PROPERTIES LABELS "${area};one-process" TIMEOUT 1500 COST 1000
                         ENVIRONMENT "LP_NUM_THREADS=0")
  else()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(name ${target}.AllInOneProcess.${number}of${shards})
      add_test(NAME ${name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name} PROPERTIES LABELS "${area};one-process" TIMEOUT 1500 COST 1000
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};LP_NUM_THREADS=0")
    endforeach()
  endif()
endfunction()

# orvane_bench(<name> DEPS <targets...>): one benchmark program per hot path.
function(orvane_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
