# orvane_bindgen(<target> <description>... [ROOT <folder>] [HEADER_ROOTS <folders...>])
# Generates the Lua bindings of each description (a path relative to ROOT,
# src/ by default, e.g. bindings/core/cocos2dx.bindings) at build time into
# <build>/generated/<its folder>/ and compiles them into <target>. Sources
# include the generated header as "<its folder>/<name>_bindings.h". Every
# header= the units include must exist under one of HEADER_ROOTS (src/ by
# default). Configure runs the generator once for all the descriptions given.
#
# orvane_binding_modules(<target> [ROOT <folder>])
# Runs orvane_bindgen for every description in the folders of ROOT/bindings
# (one folder per Lua binding module); their hand-written *.cpp files are the
# library's own sources.
include_guard(GLOBAL)

function(orvane_binding_modules target)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  file(GLOB descriptions CONFIGURE_DEPENDS RELATIVE ${ARG_ROOT} ${ARG_ROOT}/bindings/*/*.bindings)
  list(SORT descriptions)
  orvane_bindgen(${target} ${descriptions} ROOT ${ARG_ROOT})
endfunction()

function(orvane_bindgen target)
  # Inside the function: callable from any folder, whatever included this file.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(ORVANE_BINDGEN_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB ORVANE_BINDGEN_SOURCES CONFIGURE_DEPENDS ${ORVANE_BINDGEN_DIR}/*.py)
  cmake_parse_arguments(ARG "" "ROOT" "HEADER_ROOTS" ${ARGN})
  set(descriptions ${ARG_UNPARSED_ARGUMENTS})
  if(NOT descriptions)
    return()
  endif()
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  if(NOT ARG_HEADER_ROOTS)
    set(ARG_HEADER_ROOTS ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(header_roots "")
  foreach(root ${ARG_HEADER_ROOTS})
    list(APPEND header_roots --header-root ${root})
  endforeach()

  # The file names depend on the classes and their method counts: list them
  # now, for all the descriptions in one run (each start of Python costs),
  # and configure again whenever a description changes.
  set(paths "")
  foreach(description ${descriptions})
    list(APPEND paths ${ARG_ROOT}/${description})
  endforeach()
  list(LENGTH descriptions count)
  message(STATUS "Listing the Lua binding files of ${count} descriptions for ${target}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${ORVANE_BINDGEN_DIR}/bindgen.py ${paths} --list
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bindgen: ${errors}")
  endif()
  # Lines "output <n> <name>" and "import <n> <path>", <n> the description's index.
  string(REPLACE "\n" ";" lines "${listed}")
  foreach(line ${lines})
    if(line MATCHES "^(output|import) ([0-9]+) (.+)$")
      list(APPEND ${CMAKE_MATCH_1}s_${CMAKE_MATCH_2} "${CMAKE_MATCH_3}")
    endif()
  endforeach()

  set(index 0)
  foreach(description ${descriptions})
    _orvane_bindgen_rules(${target} ${description} "${outputs_${index}}" "${imports_${index}}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# The build rule of one description whose output names and imports are listed.
function(_orvane_bindgen_rules target description names imports)
  set(desc ${ARG_ROOT}/${description})
  get_filename_component(folder ${description} DIRECTORY)
  set(out_dir ${PROJECT_BINARY_DIR}/generated/${folder})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desc} ${imports})
  if(NOT names)
    return() # a description of types only: nothing to generate
  endif()
  set(outputs "")
  foreach(name ${names})
    list(APPEND outputs ${out_dir}/${name})
  endforeach()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${ORVANE_BINDGEN_DIR}/bindgen.py ${desc}
            --out-dir ${out_dir} --include-prefix ${folder}/ ${header_roots}
    DEPENDS ${desc} ${imports} ${ORVANE_BINDGEN_SOURCES}
    COMMENT "Generating Lua bindings from ${description}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
