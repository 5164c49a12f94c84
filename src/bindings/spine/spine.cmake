# The skeletal-animation module sp. The Lua host keeps a weak stand-in of its
# module step for programs without the bindings; naming it undefined up front
# makes the linker take it from this library first.
target_link_options(orvane_bindings INTERFACE "LINKER:--undefined=_Z25lua_module_register_spineP9lua_State")
