#pragma once
// Per-Lua-state bookkeeping of the binding core, kept on the C++ side so that
// the argument checks under every binding call need no string look-ups in
// Lua tables. It mirrors what the registry tables say: type names, their
// metatables, the super types recorded by tolua_cclass and the box tables.

#include "lua.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace toluapp {

// True for addresses in the program's read-only segments (string literals):
// a name there never changes under the same address.
bool isProgramConstant(const void* p);

class State;

struct TypeInfo
{
    State* state = nullptr;
    std::string name;
    int id = 0;
    const void* metatable = nullptr; // null while the type is only named as a base
    int metatableRef = LUA_NOREF;    // registry reference to the metatable
    int boxRef = LUA_NOREF;          // registry reference to the box its objects live in
    std::vector<std::uint64_t> supers; // one bit per type id
    std::vector<int> derived;          // ids of the types that name this one as a base
    std::string awaitedBase;           // a base named before it was declared: linked when it is

    bool derivesFrom(const TypeInfo& other) const
    {
        const std::size_t word = static_cast<std::size_t>(other.id) >> 6;
        return word < supers.size() && (supers[word] >> (other.id & 63) & 1u);
    }
    void addSuper(int superId)
    {
        const std::size_t word = static_cast<std::size_t>(superId) >> 6;
        if (word >= supers.size())
            supers.resize(word + 1, 0);
        supers[word] |= std::uint64_t{1} << (superId & 63);
    }
};

class State
{
public:
    explicit State(const void* registry) : registry_(registry) {}

    const void* registry() const { return registry_; }

    // The type of that name, or null when the name was never used.
    TypeInfo* find(const char* name)
    {
        NameSlot& slot = nameCache_[slotOf(name)];
        if (slot.key == name && (isProgramConstant(name) || slot.info->name == name))
            return slot.info;
        auto it = byName_.find(name);
        if (it == byName_.end())
            return nullptr;
        slot.key = name;
        slot.info = it->second;
        return it->second;
    }
    TypeInfo& findOrAdd(const std::string& name);
    TypeInfo& byId(int id) { return *types_[static_cast<std::size_t>(id)]; }
    std::size_t typeCount() const { return types_.size(); }

    // The type whose metatable is on top of the stack (left there), or null.
    TypeInfo* typeOfMetatableOnTop(lua_State* L);
    void setMetatable(TypeInfo& type, lua_State* L, int mtIndex);

    int rootRef = LUA_NOREF;       // "tolua_value_root"
    int gcRef = LUA_NOREF;         // "tolua_gc"
    int globalBoxRef = LUA_NOREF;  // "tolua_ubox"
    int superRef = LUA_NOREF;      // "tolua_super"
    int peerIndexRef = LUA_NOREF;  // userdata that have a peer (weak keys)
    int classEventsRef = LUA_NOREF; // table of the class event functions
    int methodCopiesRef = LUA_NOREF; // class metatables that hold ".owners" -> true
    std::vector<int> boxRefs;       // every distinct box, the global one included
    int awaitingCount = 0;          // types whose base is not declared yet

private:
    struct NameSlot
    {
        const char* key = nullptr;
        TypeInfo* info = nullptr;
    };
    struct MetatableSlot
    {
        const void* key = nullptr;
        TypeInfo* info = nullptr;
    };
    static std::size_t slotOf(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 4) & 255u; }

    const void* registry_;
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, TypeInfo*> byName_;
    std::unordered_map<const void*, TypeInfo*> byMetatable_;
    NameSlot nameCache_[256];
    MetatableSlot metatableCache_[256];
};

// The userdata of a boxed object. The object pointer comes first, where
// every reader of a userdata finds it; the type it was pushed as and a
// process-wide random mark let the receiver check skip the metatable.
struct Box
{
    void* object;
    TypeInfo* type;
    std::uint64_t mark;
};
extern const std::uint64_t g_boxMark;

// The box at `index` when it is one of ours, else null. Two API calls: a
// light userdata has length 0, other values no userdata pointer.
inline Box* boxAt(lua_State* L, int index)
{
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    return (box && lua_objlen(L, index) == sizeof(Box) && box->mark == g_boxMark) ? box : nullptr;
}

// Whether the boxed object's type is `type` or derives from it.
inline bool boxIsOfType(const Box& box, const char* type);

// Changes whenever a state opens or closes, a type is declared or a super
// type recorded: caches keyed by metatable addresses compare it.
extern std::atomic<unsigned> g_generation;
inline unsigned generation()
{
    return g_generation.load(std::memory_order_relaxed);
}
void bumpGeneration();

// The state of L's Lua universe, or null before tolua_open.
State* stateOf(lua_State* L);
// Creates the state on first use; the registry owns it and frees it when the
// Lua state closes.
State& createState(lua_State* L);

inline bool boxIsOfType(const Box& box, const char* type)
{
    const TypeInfo* wanted = box.type->state->find(type);
    return wanted && (box.type == wanted || box.type->derivesFrom(*wanted));
}

} // namespace toluapp
