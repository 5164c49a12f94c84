# orvane_bindgen(<target> <description> [ROOT <folder>])
# Generates the Lua bindings of a description (a path relative to ROOT,
# src/ by default, e.g. bindings/core/cocos2dx.bindings) at build time into
# <build>/generated/<its folder>/ and compiles them into <target>. Sources
# include the generated header as "<its folder>/<name>_bindings.h".
include_guard(GLOBAL)

function(orvane_bindgen target description)
  # Inside the function: callable from any folder, whatever included this file.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(ORVANE_BINDGEN_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB ORVANE_BINDGEN_SOURCES CONFIGURE_DEPENDS ${ORVANE_BINDGEN_DIR}/*.py)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(desc ${ARG_ROOT}/${description})
  get_filename_component(folder ${description} DIRECTORY)
  set(out_dir ${PROJECT_BINARY_DIR}/generated/${folder})

  # The file names depend on the classes and their method counts: list them
  # now, and configure again whenever the description changes.
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${ORVANE_BINDGEN_DIR}/bindgen.py ${desc} --list-outputs
    OUTPUT_VARIABLE names ERROR_VARIABLE errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bindgen: ${errors}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desc})
  string(REPLACE "\n" ";" names "${names}")
  set(outputs "")
  foreach(name ${names})
    list(APPEND outputs ${out_dir}/${name})
  endforeach()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${ORVANE_BINDGEN_DIR}/bindgen.py ${desc}
            --out-dir ${out_dir} --include-prefix ${folder}/
    DEPENDS ${desc} ${ORVANE_BINDGEN_SOURCES}
    COMMENT "Generating Lua bindings from ${description}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
