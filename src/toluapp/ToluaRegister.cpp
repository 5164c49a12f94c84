// Opening the library and registering modules, classes, functions, constants
// and variables.

#include "toluapp/ToluaInternal.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace toluapp;

namespace {

// The class and module events are Lua functions so that LuaJIT compiles the
// method look-up into the traces of the calling code: a C __index would cost
// a second C call on every binding call. Peers live in the userdata's
// environment (the registry means "no peer"); the weak-keyed peer index says
// which userdata have one, so objects without a peer never leave the trace.
// The walk up the metatable chain is unrolled (a loop inside a metamethod
// makes LuaJIT abort the caller's trace); chains deeper than that finish in
// the loop forms.
// A method an object finds in a base class is remembered for the object's
// own class: its metatable's ".owners" maps the name to the class metatable
// that has it, so the next call reads it straight from there instead of
// walking the chain. The value is read afresh each time, so a method replaced
// in the class that has it - by any assignment, raw or not - wins at once.
// Every change that could put a nearer definition in between -
// tolua_function, tolua_variable, tolua_constant, tolua_cclass or an
// assignment on a class table or metatable - first forgets what was
// remembered (`forget`; `copies` lists the metatables holding ".owners").
// Nothing is remembered for metamethods ("__"), library fields (".") or
// values read through getters, and no method is written into a metatable.
const char kEventsChunk[] = R"lua(
local peerIndex, getpeer, setpeer, copies, forget, registry = ...
local rawget, rawset, getmetatable, type, error, tostring, byte =
      rawget, rawset, getmetatable, type, error, tostring, string.byte

local function remember(mt0, key, v, owner)
    if type(v) == "function" and type(key) == "string" then
        local first = byte(key, 1)
        if first ~= 46 and not (first == 95 and byte(key, 2) == 95) then
            local owners = rawget(mt0, ".owners")
            if not owners then
                owners = {}
                rawset(mt0, ".owners", owners)
                copies[mt0] = true
            end
            owners[key] = owner
        end
    end
    return v
end

local function store_in_peer(obj, key, value)
    local peer = peerIndex[obj] and getpeer(obj)
    if not peer then
        peer = {}
        setpeer(obj, peer)
    end
    peer[key] = value
end

local function deep_index(obj, key, mt, isObject, mt0)
    while mt do
        local v = rawget(mt, key)
        if v ~= nil then
            if isObject then return remember(mt0, key, v, mt) end
            return v
        end
        if isObject then
            local get = rawget(mt, ".get")
            if get then
                local getter = rawget(get, key)
                if getter ~= nil then return getter(obj) end
            end
        end
        mt = getmetatable(mt)
    end
    return nil
end

local function deep_newindex(obj, key, value, mt)
    while mt do
        local set = rawget(mt, ".set")
        if set then
            local setter = rawget(set, key)
            if setter ~= nil then setter(obj, value) return end
        end
        local get = rawget(mt, ".get")
        if get and rawget(get, key) ~= nil then
            error("attempt to assign to read-only field '" .. tostring(key) .. "'", 3)
        end
        mt = getmetatable(mt)
    end
    store_in_peer(obj, key, value)
end

local function class_index(obj, key)
    if peerIndex[obj] then
        local peer = getpeer(obj)
        if peer then
            local v = peer[key]
            if v ~= nil then return v end
        end
    end
    local isObject = type(obj) == "userdata"
    local mt0 = getmetatable(obj)
    if not mt0 then return nil end
    local v = rawget(mt0, key)
    if v ~= nil then return v end
    local get
    if isObject then
        -- Before the getters: a getter added since would have forgotten it.
        local owners = rawget(mt0, ".owners")
        if owners then
            local owner = owners[key]
            if owner then
                v = rawget(owner, key)
                if v ~= nil then return v end
            end
        end
        get = rawget(mt0, ".get")
        if get then
            v = rawget(get, key)
            if v ~= nil then return v(obj) end
        end
    end
    local mt = getmetatable(mt0)
--INDEX_STEPS--
    return deep_index(obj, key, mt, isObject, mt0)
end

local function class_newindex(obj, key, value)
    if type(obj) == "userdata" then
        local mt = getmetatable(obj)
        local f
--NEWINDEX_STEPS--
        return deep_newindex(obj, key, value, mt)
    elseif rawget(obj, ".isclass") then
        forget()
        rawset(getmetatable(obj), key, value)
    else
        if type(registry[obj]) == "string" then forget() end -- a class metatable
        rawset(obj, key, value)
    end
end

local function module_index(t, key)
    local get = rawget(t, ".get")
    if get then
        local getter = rawget(get, key)
        if getter ~= nil then return getter(t) end
    end
    return nil
end

local function module_newindex(t, key, value)
    local set = rawget(t, ".set")
    if set then
        local setter = rawget(set, key)
        if setter ~= nil then setter(t, value) return end
    end
    local get = rawget(t, ".get")
    if get and rawget(get, key) ~= nil then
        error("attempt to assign to read-only field '" .. tostring(key) .. "'", 2)
    end
    rawset(t, key, value)
end

return { class_index = class_index, class_newindex = class_newindex,
         module_index = module_index, module_newindex = module_newindex }
)lua";

const char kIndexStep[] = R"lua(
    if not mt then return nil end
    v = rawget(mt, key)
    if v ~= nil then
        if isObject then return remember(mt0, key, v, mt) end
        return v
    end
    if isObject then
        get = rawget(mt, ".get")
        if get then
            v = rawget(get, key)
            if v ~= nil then return v(obj) end
        end
    end
    mt = getmetatable(mt)
)lua";

const char kNewindexStep[] = R"lua(
        if not mt then return store_in_peer(obj, key, value) end
        f = rawget(mt, ".set")
        if f then
            f = rawget(f, key)
            if f ~= nil then f(obj, value) return end
        end
        f = rawget(mt, ".get")
        if f and rawget(f, key) ~= nil then
            error("attempt to assign to read-only field '" .. tostring(key) .. "'", 2)
        end
        mt = getmetatable(mt)
)lua";

// Levels above the object's own class: enough for the deepest engine chains.
constexpr int kUnrolledLevels = 12;

std::string eventsSource()
{
    std::string source = kEventsChunk;
    auto unroll = [&source](const char* marker, const char* step) {
        std::string steps;
        for (int i = 0; i < kUnrolledLevels; ++i)
            steps += step;
        source.replace(source.find(marker), std::char_traits<char>::length(marker), steps);
    };
    unroll("--INDEX_STEPS--", kIndexStep);
    unroll("--NEWINDEX_STEPS--", kNewindexStep);
    return source;
}

int forgetEvent(lua_State* L)
{
    forgetMethodCopies(L);
    return 0;
}

int peerGet(lua_State* L)
{
    tolua_getpeer(L, 1);
    return 1;
}

int peerSet(lua_State* L)
{
    lua_settop(L, 2);
    tolua_setpeer(L, 1);
    return 0;
}

void pushEvent(lua_State* L, const State& state, const char* name)
{
    pushRef(L, state.classEventsRef);
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

// Registry table under `key`, created when missing; returns a reference.
int namedTable(lua_State* L, const char* key, const char* mode)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        if (mode) {
            lua_newtable(L);
            lua_pushstring(L, mode);
            lua_setfield(L, -2, "__mode");
            lua_setmetatable(L, -2);
        }
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void setClassEvents(lua_State* L, const State& state, int mt)
{
    mt = absIndex(L, mt);
    pushEvent(L, state, "class_index");
    lua_setfield(L, mt, "__index");
    pushEvent(L, state, "class_newindex");
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, classGcEvent);
    lua_setfield(L, mt, "__gc");
}

// Declares `name` with a fresh metatable; false when it existed already.
bool newMetatable(lua_State* L, State& state, const std::string& name)
{
    TypeInfo& type = state.findOrAdd(name);
    lua_getfield(L, LUA_REGISTRYINDEX, name.c_str());
    if (lua_istable(L, -1)) {
        if (!type.metatable) { // made by other means: adopt it
            state.setMetatable(type, L, -1);
            type.boxRef = state.globalBoxRef;
        }
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    setClassEvents(L, state, -1);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name.c_str());
    lua_pushvalue(L, -1);
    lua_pushstring(L, name.c_str());
    lua_rawset(L, LUA_REGISTRYINDEX);
    state.setMetatable(type, L, -1);
    type.boxRef = state.globalBoxRef;
    lua_pop(L, 1);
    return true;
}

// Fills "tolua_super"[metatable of `type`] with the names of all its super
// types, as the state's bits record them.
void writeSuperTable(lua_State* L, State& state, const TypeInfo& type)
{
    if (!type.metatable)
        return;
    pushRef(L, state.superRef);
    pushRef(L, type.metatableRef);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        pushRef(L, type.metatableRef);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    for (std::size_t word = 0; word < type.supers.size(); ++word) {
        for (int bit = 0; bit < 64; ++bit) {
            if (!(type.supers[word] >> bit & 1u))
                continue;
            lua_pushstring(L, state.byId(static_cast<int>(word * 64) + bit).name.c_str());
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 2);
}

// Gives `derived` `base` and the super types of `base`; true when it gained any.
bool inherit(TypeInfo& derived, const TypeInfo& base)
{
    const std::vector<std::uint64_t> before = derived.supers;
    derived.addSuper(base.id);
    if (base.supers.size() > derived.supers.size())
        derived.supers.resize(base.supers.size(), 0);
    for (std::size_t i = 0; i < base.supers.size(); ++i)
        derived.supers[i] |= base.supers[i];
    return derived.supers != before;
}

// Hands the super types of `type` down to every type below it, however late
// either was declared.
void passSupersDown(lua_State* L, State& state, const TypeInfo& type)
{
    for (int id : type.derived) {
        TypeInfo& below = state.byId(id);
        if (inherit(below, type)) {
            writeSuperTable(L, state, below);
            passSupersDown(L, state, below);
        }
    }
}

// Records `base` as a super type of `name`, both in the state and in
// "tolua_super", with every super type `base` has or gets later.
void mapSuper(lua_State* L, State& state, const std::string& name, const std::string& base)
{
    TypeInfo& derived = state.findOrAdd(name);
    TypeInfo& super = state.findOrAdd(base);
    bumpGeneration();
    if (std::find(super.derived.begin(), super.derived.end(), derived.id) == super.derived.end())
        super.derived.push_back(derived.id);
    inherit(derived, super);
    writeSuperTable(L, state, derived);
    passSupersDown(L, state, derived);
}

// Makes `parent` the metatable of `name`'s metatable (method inheritance).
void setParent(lua_State* L, const TypeInfo& type, const TypeInfo& parent)
{
    pushRef(L, type.metatableRef);
    pushRef(L, parent.metatableRef);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// Gives `type` the box of its parent, or a box of its own.
void setBox(lua_State* L, State& state, TypeInfo& type, const TypeInfo* parent)
{
    pushRef(L, type.metatableRef);
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) { // a class declared twice keeps its box
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    bool shared = false;
    if (parent) {
        pushRef(L, parent->metatableRef);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        shared = lua_istable(L, -1);
        if (shared)
            type.boxRef = parent->boxRef;
        else
            lua_pop(L, 1);
    }
    if (!shared) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        type.boxRef = luaL_ref(L, LUA_REGISTRYINDEX);
        state.boxRefs.push_back(type.boxRef);
    }
    lua_pushliteral(L, "tolua_ubox");
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Moves the objects of box `from` into box `to` and makes every type that
// used `from` use `to`: the types of a class family share one box.
void mergeBox(lua_State* L, State& state, int from, int to)
{
    if (from == to || from == state.globalBoxRef)
        return;
    pushRef(L, to);
    pushRef(L, from);
    bool left = false; // objects already in `to` under another userdata
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -5);
        const bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (taken) {
            left = true;
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    for (std::size_t id = 0; id < state.typeCount(); ++id) {
        TypeInfo& type = state.byId(static_cast<int>(id));
        if (type.boxRef != from)
            continue;
        type.boxRef = to;
        if (type.metatable) {
            pushRef(L, type.metatableRef);
            lua_pushliteral(L, "tolua_ubox");
            lua_pushvalue(L, -3);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    // A box still holding userdata stays listed, so that they are cleared
    // with their objects.
    if (!left) {
        state.boxRefs.erase(std::remove(state.boxRefs.begin(), state.boxRefs.end(), from), state.boxRefs.end());
        luaL_unref(L, LUA_REGISTRYINDEX, from);
    }
}

// Links the classes declared before their base `base` as if the base had come
// first: its metatable becomes their parent and its box theirs. Their super
// types were handed down already when the base recorded its own.
void linkAwaitingClasses(lua_State* L, State& state, const TypeInfo& base)
{
    if (state.awaitingCount == 0)
        return;
    for (std::size_t id = 0; id < state.typeCount(); ++id) {
        TypeInfo& type = state.byId(static_cast<int>(id));
        if (type.awaitedBase.empty() || type.awaitedBase != base.name || &type == &base)
            continue;
        type.awaitedBase.clear();
        --state.awaitingCount;
        setParent(L, type, base);
        mergeBox(L, state, type.boxRef, base.boxRef);
    }
}

State& openedState(lua_State* L)
{
    State* state = stateOf(L);
    if (!state) {
        tolua_open(L);
        state = stateOf(L);
    }
    return *state;
}

bool isDeclared(State& state, const std::string& name)
{
    TypeInfo* type = state.find(name.c_str());
    return type && type->metatable;
}

} // namespace

void tolua_open(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_opened");
    const bool opened = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (opened && stateOf(L))
        return;

    // The events use the base library's functions.
    lua_getfield(L, LUA_GLOBALSINDEX, "rawget");
    const bool haveBase = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!haveBase) {
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
    }

    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_opened");
    State& state = createState(L);
    state.globalBoxRef = namedTable(L, "tolua_ubox", "v");
    state.boxRefs.push_back(state.globalBoxRef);
    state.superRef = namedTable(L, "tolua_super", nullptr);
    state.gcRef = namedTable(L, "tolua_gc", nullptr);
    state.rootRef = namedTable(L, "tolua_value_root", nullptr);
    state.peerIndexRef = namedTable(L, "tolua_peer_index", "k");
    lua_newtable(L); // class metatables holding ".owners" -> true
    state.methodCopiesRef = luaL_ref(L, LUA_REGISTRYINDEX);

    const std::string events = eventsSource();
    if (luaL_loadbuffer(L, events.data(), events.size(), "=tolua events") != 0)
        lua_error(L); // the chunk is ours: failing to load it is a build fault
    pushRef(L, state.peerIndexRef);
    lua_pushcfunction(L, peerGet);
    lua_pushcfunction(L, peerSet);
    pushRef(L, state.methodCopiesRef);
    lua_pushcfunction(L, forgetEvent);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_call(L, 6, 1);
    state.classEventsRef = luaL_ref(L, LUA_REGISTRYINDEX);

    newMetatable(L, state, "tolua_commonclass");

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_module(L, "tolua", 0);
    tolua_beginmodule(L, "tolua");
    registerToluaModule(L);
    tolua_endmodule(L);
    lua_settop(L, top);
}

void tolua_module(lua_State* L, const char* name, int hasvar)
{
    if (!lua_istable(L, -1))
        return;
    if (name) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    if (hasvar && !lua_getmetatable(L, -1)) {
        State& state = openedState(L);
        lua_newtable(L);
        pushEvent(L, state, "module_index");
        lua_setfield(L, -2, "__index");
        pushEvent(L, state, "module_newindex");
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
    } else if (hasvar) {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void tolua_beginmodule(lua_State* L, const char* name)
{
    if (!name) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return;
    }
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, ".isclass");
        lua_rawget(L, -2);
        const bool isClass = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (isClass && lua_getmetatable(L, -1))
            lua_remove(L, -2);
    }
}

void tolua_endmodule(lua_State* L)
{
    lua_pop(L, 1);
}

void tolua_usertype(lua_State* L, const char* type)
{
    if (!type)
        return;
    State& state = openedState(L);
    const std::string name = type;
    const std::string constName = "const " + name;
    newMetatable(L, state, constName);
    if (newMetatable(L, state, name))
        mapSuper(L, state, name, constName);
}

void tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col)
{
    if (!lname || !name || !lua_istable(L, -1))
        return;
    State& state = openedState(L);
    forgetMethodCopies(L); // the class may get another parent
    const std::string typeName = name;
    const std::string constName = "const " + typeName;
    if (!isDeclared(state, typeName) || !isDeclared(state, constName))
        tolua_usertype(L, name);
    TypeInfo& type = state.findOrAdd(typeName);
    TypeInfo& constType = state.findOrAdd(constName);

    const TypeInfo* parent = nullptr;
    if (base && *base) {
        const std::string baseName = base;
        const std::string constBase = "const " + baseName;
        mapSuper(L, state, typeName, baseName);
        mapSuper(L, state, constName, constBase);
        if (isDeclared(state, baseName))
            parent = &state.findOrAdd(baseName);
    } else {
        parent = &state.findOrAdd("tolua_commonclass");
    }
    // A base not declared yet is linked when it is (linkAwaitingClasses).
    const std::string awaited = parent ? std::string() : std::string(base);
    if (type.awaitedBase.empty() != awaited.empty())
        state.awaitingCount += awaited.empty() ? -1 : 1;
    type.awaitedBase = awaited;
    if (parent && parent != &type)
        setParent(L, type, *parent);
    setParent(L, constType, type);
    setBox(L, state, type, parent);
    // A const object lives in the same box as its non-const twin.
    pushRef(L, constType.metatableRef);
    lua_pushliteral(L, "tolua_ubox");
    pushRef(L, type.boxRef);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    constType.boxRef = type.boxRef;

    if (col) {
        for (const TypeInfo* t : {&type, &constType}) {
            pushRef(L, t->metatableRef);
            lua_pushliteral(L, ".collector");
            lua_pushcfunction(L, col);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }

    linkAwaitingClasses(L, state, type);

    lua_pushstring(L, lname);
    lua_newtable(L);
    lua_pushliteral(L, ".isclass");
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    pushRef(L, type.metatableRef);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
}

void tolua_function(lua_State* L, const char* name, lua_CFunction func)
{
    if (!name || !lua_istable(L, -1))
        return;
    forgetMethodCopies(L);
    lua_pushstring(L, name);
    lua_pushcfunction(L, func);
    lua_rawset(L, -3);
}

void tolua_constant(lua_State* L, const char* name, lua_Number value)
{
    if (!name || !lua_istable(L, -1))
        return;
    forgetMethodCopies(L);
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

namespace {

void addAccessor(lua_State* L, const char* table, const char* name, lua_CFunction func)
{
    lua_pushstring(L, table);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, table);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushstring(L, name);
    lua_pushcfunction(L, func);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

void tolua_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    if (!name || !lua_istable(L, -1))
        return;
    forgetMethodCopies(L);
    if (get)
        addAccessor(L, ".get", name, get);
    if (set)
        addAccessor(L, ".set", name, set);
}

int tolua_getmetatable(lua_State* L, const char* type)
{
    State* state = stateOf(L);
    TypeInfo* info = (state && type) ? state->find(type) : nullptr;
    if (!info || !info->metatable)
        return 0;
    pushRef(L, info->metatableRef);
    return 1;
}

void toluapp::forgetMethodCopies(lua_State* L)
{
    State* state = stateOf(L);
    if (!state || state->methodCopiesRef == LUA_NOREF)
        return;
    pushRef(L, state->methodCopiesRef);
    const int copies = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, copies)) { // class metatable, true
        lua_pop(L, 1);
        lua_pushliteral(L, ".owners");
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, copies); // clearing the visited entry keeps the walk valid
    }
    lua_pop(L, 1);
}
