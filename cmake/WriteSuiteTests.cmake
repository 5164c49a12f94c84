# Run at build time, after a test program links: lists its test suites and
# writes one ctest entry per suite, each running that suite in a process of
# its own.
#   cmake -D PROGRAM=<program> -D AREA=<label> -D WORKDIR=<folder> -D OUT=<file> -P WriteSuiteTests.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${status}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, at the start of the line (typed
  # suites add a comment); its tests follow indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND entries
      "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${AREA}]==] "
      "WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT 1500)\n")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${entries}")
file(RENAME "${OUT}.new" "${OUT}")
