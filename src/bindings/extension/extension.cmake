# The extension classes of module cc. The Lua host keeps a weak stand-in of
# the module step for programs without the bindings; naming it undefined up
# front makes the linker take it from this library first.
target_link_options(orvane_bindings INTERFACE "LINKER:--undefined=_Z29lua_module_register_extensionP9lua_State")
