# The network binding module: LuaSocket's Lua texts are read from Debian's
# lua-socket at build time into a generated source of the build tree.
find_path(LUASOCKET_LUA_DIR socket/http.lua PATHS /usr/share/lua/5.1 NO_DEFAULT_PATH REQUIRED)
set(_luasocket_modules
    ltn12=${LUASOCKET_LUA_DIR}/ltn12.lua
    mime=${LUASOCKET_LUA_DIR}/mime.lua
    socket.ftp=${LUASOCKET_LUA_DIR}/socket/ftp.lua
    socket.headers=${LUASOCKET_LUA_DIR}/socket/headers.lua
    socket.http=${LUASOCKET_LUA_DIR}/socket/http.lua
    socket.mbox=${LUASOCKET_LUA_DIR}/socket/mbox.lua
    socket.smtp=${LUASOCKET_LUA_DIR}/socket/smtp.lua
    socket.tp=${LUASOCKET_LUA_DIR}/socket/tp.lua
    socket.url=${LUASOCKET_LUA_DIR}/socket/url.lua
    socket=${LUASOCKET_LUA_DIR}/socket.lua)
set(_luasocket_files "")
foreach(pair ${_luasocket_modules})
  string(REGEX REPLACE "^[^=]*=" "" path "${pair}")
  list(APPEND _luasocket_files ${path})
endforeach()
set(_luasocket_out ${CMAKE_CURRENT_BINARY_DIR}/network/LuaSocketTexts_auto.cpp)
list(JOIN _luasocket_modules "|" _luasocket_arg)
add_custom_command(
  OUTPUT ${_luasocket_out}
  COMMAND ${CMAKE_COMMAND} -DOUT=${_luasocket_out} "-DMODULES=${_luasocket_arg}"
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedLuaTexts.cmake
  DEPENDS ${_luasocket_files} ${CMAKE_CURRENT_LIST_DIR}/EmbedLuaTexts.cmake
  COMMENT "Embedding LuaSocket's Lua modules"
  VERBATIM)
target_sources(orvane_bindings PRIVATE ${_luasocket_out})

