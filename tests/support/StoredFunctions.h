#pragma once

// Lua that defines `functions()`: how many functions the bindings' function
// registry holds, that is every handler stored and not yet released. Tests
// compare it before and after an owner goes.
namespace stored_functions {

inline constexpr char kDefineCount[] = "function functions() local n = 0 "
                                       "for _ in pairs(debug.getregistry().toluafix_refid_function_mapping) "
                                       "do n = n + 1 end return n end ";

} // namespace stored_functions
