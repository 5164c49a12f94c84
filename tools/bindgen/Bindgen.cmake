# orvane_bindgen(<target> <description> [ROOT <folder>] [HEADER_ROOTS <folders...>])
# Generates the Lua bindings of a description (a path relative to ROOT,
# src/ by default, e.g. bindings/core/cocos2dx.bindings) at build time into
# <build>/generated/<its folder>/ and compiles them into <target>. Sources
# include the generated header as "<its folder>/<name>_bindings.h". Every
# header= the units include must exist under one of HEADER_ROOTS (src/ by
# default).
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
  foreach(description ${descriptions})
    orvane_bindgen(${target} ${description} ROOT ${ARG_ROOT})
  endforeach()
endfunction()

function(orvane_bindgen target description)
  # Inside the function: callable from any folder, whatever included this file.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(ORVANE_BINDGEN_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB ORVANE_BINDGEN_SOURCES CONFIGURE_DEPENDS ${ORVANE_BINDGEN_DIR}/*.py)
  cmake_parse_arguments(ARG "" "ROOT" "HEADER_ROOTS" ${ARGN})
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
  set(desc ${ARG_ROOT}/${description})
  get_filename_component(folder ${description} DIRECTORY)
  set(out_dir ${PROJECT_BINARY_DIR}/generated/${folder})

  # The file names depend on the classes and their method counts: list them
  # now, and configure again whenever the description changes.
  foreach(what outputs imports)
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${ORVANE_BINDGEN_DIR}/bindgen.py ${desc} --list-${what}
      OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "bindgen: ${errors}")
    endif()
    string(REPLACE "\n" ";" ${what} "${listed}")
  endforeach()
  set(names ${outputs})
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
