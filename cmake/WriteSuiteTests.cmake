# Run at build time, after a test program links: lists its test suites and
# writes one ctest entry per suite, each running that suite in a process of
# its own.
#   cmake -D PROGRAM=<program> -D AREA=<label> -D WORKDIR=<folder> -D OUT=<file> -P WriteSuiteTests.cmake
#
# A test that may skip itself (GTEST_SKIP: no root for namespaces, no X
# server, no leak checker) gets an entry of its own that ctest counts as
# skipped when it does, instead of passed inside its suite's entry; so does
# a suite whose fixture may skip every test. They are found in the sources
# under WORKDIR: the test or fixture around each GTEST_SKIP.
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${status}")
endif()

set(skipping_tests "")
set(skipping_suites "")
file(GLOB_RECURSE sources "${WORKDIR}/*.cpp" "${WORKDIR}/*.h")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" source_lines REGEX "GTEST_SKIP|^(TEST|TEST_F)\\(|^(class|struct) [A-Za-z0-9_]+|^}")
  set(inside "")
  foreach(source_line IN LISTS source_lines)
    if(source_line MATCHES "^(TEST|TEST_F)\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
      set(inside "test;${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    elseif(source_line MATCHES "^(class|struct) ([A-Za-z0-9_]+)")
      set(inside "suite;${CMAKE_MATCH_2}")
    elseif(source_line MATCHES "^}")
      # The end of a test's body or a fixture's ("};"): a skip in a
      # function outside both is not counted.
      set(inside "")
    elseif(source_line MATCHES "GTEST_SKIP" AND inside)
      list(GET inside 0 kind)
      list(GET inside 1 name)
      if(kind STREQUAL "test")
        list(APPEND skipping_tests ${name})
      else()
        list(APPEND skipping_suites ${name})
      endif()
    endif()
  endforeach()
endforeach()

string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
set(skip_property "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ]==]")
# Mesa's software rasteriser draws on the test's own thread (and on that of
# each program a test starts): on frames as small as most tests draw, its
# worker threads cost more than they share, and on a busy machine they wait
# at a barrier every frame until each of them got the processor, which made
# a test drawing many frames several times slower there.
set(gl_property "ENVIRONMENT LP_NUM_THREADS=0")
set(suite "")
set(suite_skipping "")
macro(write_suite)
  if(suite)
    set(filter "${suite}.*")
    if(suite_skipping)
      string(REPLACE ";" ":" excluded "${suite_skipping}")
      string(APPEND filter ":-${excluded}")
    endif()
    set(extra "")
    if(suite IN_LIST skipping_suites)
      set(extra " ${skip_property}")
    endif()
    string(APPEND entries
      "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${AREA}]==] "
      "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT 1500 ${gl_property}${extra})\n")
    foreach(test IN LISTS suite_skipping)
      string(APPEND entries
        "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${AREA}]==] "
        "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT 1500 ${gl_property} ${skip_property})\n")
    endforeach()
  endif()
endmacro()
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, at the start of the line (typed
  # suites add a comment); its tests follow indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
    write_suite()
    set(suite ${CMAKE_MATCH_1})
    set(suite_skipping "")
  elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( |$)")
    if("${suite}.${CMAKE_MATCH_1}" IN_LIST skipping_tests)
      list(APPEND suite_skipping "${suite}.${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
write_suite()
file(WRITE "${OUT}.new" "${entries}")
file(RENAME "${OUT}.new" "${OUT}")
