#include "toluapp/ToluaState.h"

#include <atomic>
#include <link.h>
#include <mutex>
#include <random>

namespace toluapp {

std::atomic<unsigned> g_generation{1};

namespace {
std::uint64_t randomMark()
{
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device() ^ 0x9e3779b97f4a7c15ull;
}
} // namespace
const std::uint64_t g_boxMark = randomMark();

namespace {

// Registry pointer -> state. States are looked up far more often than they
// come and go, so each thread remembers its last hit; a generation counter
// bumped on every close makes a remembered hit of a closed state miss.
std::mutex g_statesMutex;
// Never destroyed: a state that lives to the end of the process (the game's)
// stays reachable through it.
std::unordered_map<const void*, State*>& g_states = *new std::unordered_map<const void*, State*>;

struct LastHit
{
    const void* registry = nullptr;
    unsigned generation = 0;
    State* state = nullptr;
};
thread_local LastHit t_lastHit;

const char* const kStateKey = "tolua_state";

int closeState(lua_State* L)
{
    auto** holder = static_cast<State**>(lua_touserdata(L, 1));
    if (holder && *holder) {
        {
            std::lock_guard<std::mutex> lock(g_statesMutex);
            g_states.erase((*holder)->registry());
            g_generation.fetch_add(1, std::memory_order_relaxed);
        }
        delete *holder;
        *holder = nullptr;
    }
    return 0;
}

// Read-only segments of the program, where its string literals live: a type
// name there cannot change under the same address, so a remembered check
// needs no string compare. Found once, before main.
struct ReadOnlySegments
{
    static constexpr int kMax = 8;
    std::uintptr_t begin[kMax] = {};
    std::uintptr_t end[kMax] = {};
    int count = 0;

    ReadOnlySegments()
    {
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto* self = static_cast<ReadOnlySegments*>(data);
                for (int i = 0; i < info->dlpi_phnum && self->count < kMax; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W)) {
                        self->begin[self->count] = info->dlpi_addr + ph.p_vaddr;
                        self->end[self->count] = self->begin[self->count] + ph.p_memsz;
                        ++self->count;
                    }
                }
                return 1; // the first object is the program itself
            },
            this);
    }
    bool contains(const void* p) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        for (int i = 0; i < count; ++i)
            if (address >= begin[i] && address < end[i])
                return true;
        return false;
    }
};
const ReadOnlySegments g_readOnly;

} // namespace

bool isProgramConstant(const void* p)
{
    return g_readOnly.contains(p);
}

void bumpGeneration()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

int classIndex(const std::string& name)
{
    static std::mutex mutex;
    // Never destroyed: bindings of static objects may ask until the very end.
    static auto& indices = *new std::unordered_map<std::string, int>;
    std::lock_guard<std::mutex> lock(mutex);
    return indices.emplace(name, static_cast<int>(indices.size())).first->second;
}

TypeInfo& State::findOrAdd(const std::string& name)
{
    auto it = byName_.find(name);
    if (it != byName_.end())
        return *it->second;
    types_.push_back(std::make_unique<TypeInfo>());
    TypeInfo& type = *types_.back();
    type.state = this;
    type.name = name;
    type.id = static_cast<int>(types_.size() - 1);
    type.classIndex = classIndex(name);
    type.lineage.assign(static_cast<std::size_t>(type.classIndex >> 6) + 1, 0);
    type.lineage.back() |= std::uint64_t{1} << (type.classIndex & 63);
    byName_.emplace(name, &type);
    return type;
}

void State::setMetatable(TypeInfo& type, lua_State* L, int mtIndex)
{
    if (type.metatableRef != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, type.metatableRef);
    lua_pushvalue(L, mtIndex);
    type.metatable = lua_topointer(L, -1);
    type.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    byMetatable_[type.metatable] = &type;
    bumpGeneration();
    for (MetatableSlot& slot : metatableCache_)
        slot = MetatableSlot{};
}

TypeInfo* State::typeOfMetatableOnTop(lua_State* L)
{
    const void* mt = lua_topointer(L, -1);
    MetatableSlot& slot = metatableCache_[slotOf(mt)];
    if (slot.key == mt)
        return slot.info;
    TypeInfo* found = nullptr;
    auto it = byMetatable_.find(mt);
    if (it != byMetatable_.end()) {
        found = it->second;
    } else {
        // A metatable registered by other means: registry[mt] names it.
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) {
            TypeInfo& type = findOrAdd(lua_tostring(L, -1));
            if (!type.metatable) {
                lua_pop(L, 1);
                setMetatable(type, L, lua_gettop(L));
                return &type;
            }
            found = type.metatable == mt ? &type : nullptr;
        }
        lua_pop(L, 1);
        if (!found)
            return nullptr;
    }
    slot.key = mt;
    slot.info = found;
    return found;
}

State* stateOf(lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    const unsigned generation = g_generation.load(std::memory_order_relaxed);
    LastHit& hit = t_lastHit;
    if (hit.registry == registry && hit.generation == generation)
        return hit.state;
    State* state = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        auto it = g_states.find(registry);
        if (it != g_states.end())
            state = it->second;
    }
    if (state)
        hit = LastHit{registry, generation, state};
    return state;
}

State& createState(lua_State* L)
{
    if (State* existing = stateOf(L))
        return *existing;
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    auto* state = new State(registry);
    auto** holder = static_cast<State**>(lua_newuserdata(L, sizeof(State*)));
    *holder = state;
    lua_newtable(L);
    lua_pushcfunction(L, closeState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    std::lock_guard<std::mutex> lock(g_statesMutex);
    g_states[registry] = state;
    g_generation.fetch_add(1, std::memory_order_relaxed);
    return *state;
}

} // namespace toluapp
