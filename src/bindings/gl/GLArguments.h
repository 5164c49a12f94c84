#pragma once
// What the hand-written GL-side bindings (module gl, cc.DrawPrimitives,
// cc.GLNode) share beyond the binding runtime, whose checks and number
// reads they use: the native arrays a call fills from Lua.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "script/BindingSupport.h"
#include "toluapp/tolua++.h"

namespace gl_bindings {

using namespace binding_support;

// The largest native array a script may have made for one call; a larger
// one is refused.
constexpr size_t kMaxArrayBytes = size_t(64) << 20;

// A zero-filled native array for one call, or empty when refused (too large
// or out of memory). Small arrays (uniforms, a few indices) live inline.
template <class T>
class NativeArray
{
public:
    // Room for max(count, room) elements; negative numbers count as 0.
    NativeArray(int64_t count, int64_t room)
    {
        const int64_t wanted = count > room ? count : room;
        _size = wanted > 0 ? static_cast<size_t>(wanted) : 0;
        if (_size > kMaxArrayBytes / sizeof(T)) {
            _size = 0;
            _refused = true;
            return;
        }
        if (_size <= kInline) {
            std::fill_n(_inline, _size > 0 ? _size : 1, T{});
            _data = _inline;
            return;
        }
        _heap.reset(new (std::nothrow) T[_size]());
        _data = _heap.get();
        _refused = !_data;
    }
    NativeArray(const NativeArray&) = delete;
    NativeArray& operator=(const NativeArray&) = delete;

    bool refused() const { return _refused; }
    T* data() { return _data; }
    size_t size() const { return _size; }

    // Entries 1..n of the table at `index` (0 for a missing or non-number entry), converted.
    template <class Convert>
    void fill(lua_State* L, int index, int64_t n, Convert convert)
    {
        const size_t count = n > 0 ? std::min(static_cast<size_t>(n), _size) : 0;
        if (count == 0)
            return;
        // A table without a metatable reads the same raw, and faster.
        if (lua_getmetatable(L, index)) {
            lua_pop(L, 1);
            for (size_t i = 0; i < count; ++i)
                _data[i] = convert(tolua_tofieldnumber(L, index, static_cast<int>(i + 1), 0));
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            lua_rawgeti(L, index, static_cast<int>(i + 1));
            _data[i] = convert(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }

private:
    static constexpr size_t kInline = 64;
    T _inline[kInline];
    std::unique_ptr<T[]> _heap;
    T* _data = nullptr;
    size_t _size = 0;
    bool _refused = false;
};

} // namespace gl_bindings
