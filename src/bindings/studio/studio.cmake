# The cocostudio module ccs. The Lua host keeps a weak stand-in of its module
# step for programs without the bindings; naming it undefined up front makes
# the linker take it from this library first.
target_link_options(orvane_bindings INTERFACE "LINKER:--undefined=_Z26lua_module_register_studioP9lua_State")
