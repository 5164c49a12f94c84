# Every dependency comes from Debian. LuaJIT is linked statically; the Lua C
# modules come from their static archives and are placed before LuaJIT on the
# link line. PUC Lua (liblua5.1) must never be linked: two VMs corrupt memory.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
# The build's generators run under the system Python the packages install: a
# launcher first on the PATH (pyenv's, for one) costs a second at each start.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python that runs the build's generators")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_multiarch_lib /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})

find_path(LUAJIT_INCLUDE_DIR luajit.h PATH_SUFFIXES luajit-2.1 REQUIRED)
find_library(LUAJIT_STATIC_LIB NAMES libluajit-5.1.a REQUIRED)
add_library(orvane_luajit INTERFACE)
target_include_directories(orvane_luajit SYSTEM INTERFACE ${LUAJIT_INCLUDE_DIR})
target_link_libraries(orvane_luajit INTERFACE ${LUAJIT_STATIC_LIB} ${CMAKE_DL_LIBS} m)

set(_lua_module_archives cjson zlib filesystem socket mime)
set(ORVANE_LUA_MODULE_LIBS "")
foreach(m ${_lua_module_archives})
  find_library(LUA_MODULE_${m} NAMES liblua5.1-${m}.a REQUIRED)
  list(APPEND ORVANE_LUA_MODULE_LIBS ${LUA_MODULE_${m}})
endforeach()
add_library(orvane_lua_modules INTERFACE)
# Archives first, then LuaJIT, which resolves their lua_* references.
target_link_libraries(orvane_lua_modules INTERFACE ${ORVANE_LUA_MODULE_LIBS} orvane_luajit ZLIB::ZLIB)

find_path(MINIZIP_INCLUDE_DIR minizip/unzip.h REQUIRED)
# The shared library carries its own dependency on zlib, so link order cannot drop it.
find_library(MINIZIP_SHARED_LIB NAMES minizip REQUIRED)
add_library(orvane_minizip INTERFACE)
target_include_directories(orvane_minizip SYSTEM INTERFACE ${MINIZIP_INCLUDE_DIR})
target_link_libraries(orvane_minizip INTERFACE ${MINIZIP_SHARED_LIB} ZLIB::ZLIB)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(orvane_rapidjson INTERFACE)
target_include_directories(orvane_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

# Debian ships cpp-httplib split: declarations in the header, the code in
# libcpp-httplib, built with TLS/zlib/brotli defines that must match ours.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(orvane_httplib INTERFACE)
target_link_libraries(orvane_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)

# GL ES 2.0 and EGL through one dispatcher (works with GLX and EGL contexts alike).
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)

pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_MIXER IMPORTED_TARGET SDL2_mixer)
# SDL2_mixer is opened on first use: its users need its headers only.
add_library(orvane_sdl2_mixer_headers INTERFACE)
target_include_directories(orvane_sdl2_mixer_headers SYSTEM INTERFACE ${SDL2_MIXER_INCLUDE_DIRS})
find_path(ESPEAK_NG_INCLUDE_DIR espeak-ng/speak_lib.h)
find_library(ESPEAK_NG_LIB espeak-ng)
add_library(orvane_espeak INTERFACE)
target_include_directories(orvane_espeak SYSTEM INTERFACE ${ESPEAK_NG_INCLUDE_DIR})
target_link_libraries(orvane_espeak INTERFACE ${ESPEAK_NG_LIB})

# XML (tile maps): tinyxml2.
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)

# Image codecs: libpng and libjpeg (libjpeg-turbo's libjpeg62 API).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# 2D physics: chipmunk 7, compiled here from Debian's source package
# (scripts/fetch-chipmunk.sh puts it in .deps/chipmunk). Debian's library is
# built with chipmunk's debug checks, which print a banner on standard output
# and abort the program on values the engine handles itself; NDEBUG turns
# them off. No -ffast-math (chipmunk's own release flag): static bodies rely
# on infinite masses, and the engine's checks on NaN and infinity.
set(ORVANE_CHIPMUNK_DIR ${PROJECT_SOURCE_DIR}/.deps/chipmunk)
# The version is pinned in scripts/chipmunk.pin; the fetch replaces a folder
# of any other version, and configuring fails when it could not.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/chipmunk.pin)
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/chipmunk.pin _chipmunk_pin REGEX "^version ")
string(REPLACE "version " "" ORVANE_CHIPMUNK_VERSION "${_chipmunk_pin}")
set(_chipmunk_have "")
if(EXISTS ${ORVANE_CHIPMUNK_DIR}/.debian-version)
  file(STRINGS ${ORVANE_CHIPMUNK_DIR}/.debian-version _chipmunk_have LIMIT_COUNT 1)
endif()
if(NOT EXISTS ${ORVANE_CHIPMUNK_DIR}/src/cpSpace.c OR NOT _chipmunk_have STREQUAL ORVANE_CHIPMUNK_VERSION)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-chipmunk.sh RESULT_VARIABLE _chipmunk_fetched)
  if(NOT _chipmunk_fetched EQUAL 0)
    message(FATAL_ERROR "chipmunk ${ORVANE_CHIPMUNK_VERSION}'s source could not be put in ${ORVANE_CHIPMUNK_DIR} "
                        "(the fetch-chipmunk line above says why)")
  endif()
  file(STRINGS ${ORVANE_CHIPMUNK_DIR}/.debian-version _chipmunk_have LIMIT_COUNT 1)
endif()
file(GLOB _chipmunk_sources CONFIGURE_DEPENDS ${ORVANE_CHIPMUNK_DIR}/src/*.c)
# The threaded space is not used.
list(FILTER _chipmunk_sources EXCLUDE REGEX "/cpHastySpace\\.c$")
add_library(orvane_chipmunk STATIC ${_chipmunk_sources})
target_include_directories(orvane_chipmunk SYSTEM PUBLIC ${ORVANE_CHIPMUNK_DIR}/include)
target_compile_definitions(orvane_chipmunk PRIVATE NDEBUG)
# Not our code: its warnings are not ours to mend.
target_compile_options(orvane_chipmunk PRIVATE -w)
set_target_properties(orvane_chipmunk PROPERTIES C_STANDARD 99 C_EXTENSIONS ON POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orvane_chipmunk PUBLIC m)
# The version compiled, for the physics module's check (src/engine/CMakeLists.txt).
set(ORVANE_CHIPMUNK_SOURCE_VERSION "${_chipmunk_have}")

# Text: FreeType renders glyphs, fontconfig finds installed faces by family
# name and by the characters they cover.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
add_library(orvane_fonts INTERFACE)
target_link_libraries(orvane_fonts INTERFACE PkgConfig::FREETYPE PkgConfig::FONTCONFIG)

# XML: the user defaults' file.
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)

# libcurl's headers. Its functions come from src/curl, which opens libcurl on
# first use: nothing links libcurl itself.
add_library(orvane_curl_headers INTERFACE)
target_include_directories(orvane_curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
