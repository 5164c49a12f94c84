# The audio binding module: cc.SimpleAudioEngine and ccexp. The Lua host keeps
# weak stand-ins of these entries for programs without the bindings; naming
# them undefined up front makes the linker take them from this library first.
target_link_options(orvane_bindings INTERFACE
  "LINKER:--undefined=_Z30lua_cocosdenshion_register_allP9lua_State"
  "LINKER:--undefined=_Z31lua_module_register_audioengineP9lua_State")

# The audio engines live in the platform layer.
target_link_libraries(orvane_bindings PUBLIC orvane_platform)
