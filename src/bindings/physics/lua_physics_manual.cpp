// Hand-written physics bindings: what takes point lists or Lua callbacks,
// added to the generated classes' tables, and the callbacks that call a
// contact listener's script handlers.

#include <memory>
#include <type_traits>

#include "bindings/physics/PhysicsConversions.h"
#include "bindings/physics/lua_physics_manual.h"
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsWorld.h"
#include "script/BindingSupport.h"
#include "script/BindingErrors.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaEngine.h"
#include "script/LuaCallback.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;
using binding_support::CountFormat;
using binding_support::raiseWrongCount;

namespace {

using PointArray = std::unique_ptr<Vec2[]>;

// Reads the point list at `slot`; an empty or rejected list logs the two
// lines and leaves the array null. False only for a rejected list.
bool readPoints(lua_State* L, int slot, PointArray* points, int* count, const char* cName)
{
    Vec2* raw = nullptr;
    *count = 0;
    const bool ok = luaval_to_array_of_vec2(L, slot, &raw, count, cName);
    // The converter allocates the array and the caller owns it from here on, also when the list
    // was rejected, so a partly read list is freed too.
    points->reset(raw);
    // An empty list ends here with ok still true: the caller goes on with a null array and a count
    // of 0. Only a rejected list makes it stop.
    if (!raw) {
        *count = 0;
        luaval_report_precondition(__FILE__, __LINE__, cName, "%s", "Invalid Native Object");
    }
    return ok;
}

// The two overloads let createFromPoints read its last argument by type: a Vec2 offset for solid
// polygons, a float border for the edge kinds.
bool readExtra(lua_State* L, int slot, Vec2* out)
{
    return luaval_to_vec2(L, slot, out);
}

bool readExtra(lua_State* L, int slot, float* out)
{
    // The number converter writes doubles, so the value passes through one before it is narrowed.
    // If the conversion fails it is still written out, and the caller has to look at the result.
    double value = 0;
    const bool ok = luaval_to_number(L, slot, &value);
    *out = static_cast<float>(value);
    return ok;
}

// points [, material [, offset or border]] -> the engine's factory result.
template <typename Result, typename Extra>
int createFromPoints(lua_State* L, const char* name, const char* cName, const char* luaType,
                     Result* (*make)(const Vec2*, int, const PhysicsMaterial&, Extra),
                     const PhysicsMaterial& defaultMaterial, std::decay_t<Extra> extra)
{
    // The count leaves out the class in slot 1, so the points are in slot 2, the material in slot
    // 3 and the offset or border in slot 4.
    const int argc = binding_support::argumentCount(L);
    if (argc < 1 || argc > 3)
        raiseWrongCount(L, CountFormat::Static, name, argc, 1);
    // Made after the count check, which leaves by a Lua error: a raise that jumps out of the
    // function would skip the array's destructor.
    PointArray points;
    int count = 0;
    bool ok = readPoints(L, 2, &points, &count, cName);
    PhysicsMaterial material = defaultMaterial;
    // A counted argument has to convert: an explicit nil in the material's place is rejected and
    // not replaced by the default. The `&=` does not short-circuit, so the later arguments are
    // still read after a bad one.
    if (argc >= 2)
        ok &= luaval_to_physics_material(L, 3, &material, cName);
    // Extra is deduced from the factory's signature and may be a const reference. decay_t makes
    // `extra` a plain local copy, which can be overwritten here and picks the readExtra overload.
    if (argc >= 3)
        ok &= readExtra(L, 4, &extra);
    // A bad argument gives the script no value at all, not an error; only a wrong count raises.
    if (!ok)
        return 0;
    Result* result = make(points.get(), count, material, extra);
    object_to_luaval<Result>(L, luaType, result);
    return 1;
}

int bodyCreatePolygon(lua_State* L)
{
    return createFromPoints(L, "createPolygon", "lua_cocos2dx_physics_PhysicsBody_createPolygon", "cc.PhysicsBody",
                            &PhysicsBody::createPolygon, PHYSICSBODY_MATERIAL_DEFAULT, Vec2::ZERO);
}

// The edge kinds take a border width where createPolygon takes an offset, hence the float default
// of 1.0 instead of Vec2::ZERO.
int bodyCreateEdgePolygon(lua_State* L)
{
    return createFromPoints(L, "createEdgePolygon", "lua_cocos2dx_physics_PhysicsBody_createEdgePolygon",
                            "cc.PhysicsBody", &PhysicsBody::createEdgePolygon, PHYSICSBODY_MATERIAL_DEFAULT, 1.0f);
}

int bodyCreateEdgeChain(lua_State* L)
{
    return createFromPoints(L, "createEdgeChain", "lua_cocos2dx_physics_PhysicsBody_createEdgeChain",
                            "cc.PhysicsBody", &PhysicsBody::createEdgeChain, PHYSICSBODY_MATERIAL_DEFAULT, 1.0f);
}

// The shape factories fall back on the shape material; the body factories above use the body
// material.
int polygonCreate(lua_State* L)
{
    return createFromPoints(L, "create", "lua_cocos2dx_physics_PhysicsShapePolygon_create",
                            "cc.PhysicsShapePolygon", &PhysicsShapePolygon::create, PHYSICSSHAPE_MATERIAL_DEFAULT,
                            Vec2::ZERO);
}

int edgePolygonCreate(lua_State* L)
{
    return createFromPoints(L, "create", "lua_cocos2dx_physics_PhysicsShapeEdgePolygon_create",
                            "cc.PhysicsShapeEdgePolygon", &PhysicsShapeEdgePolygon::create,
                            PHYSICSSHAPE_MATERIAL_DEFAULT, 1.0f);
}

int edgeChainCreate(lua_State* L)
{
    return createFromPoints(L, "create", "lua_cocos2dx_physics_PhysicsShapeEdgeChain_create",
                            "cc.PhysicsShapeEdgeChain", &PhysicsShapeEdgeChain::create,
                            PHYSICSSHAPE_MATERIAL_DEFAULT, 1.0f);
}

int bodyGetJoints(lua_State* L)
{
    auto* body = binding_support::receiverOrRaise<PhysicsBody>(L, "cc.PhysicsBody",
                                                               "lua_cocos2dx_physics_PhysicsBody_getJoints");
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        raiseWrongCount(L, CountFormat::Member, "getJoints", argc, 0);
    lua_newtable(L);
    // The index moves on only when a joint is stored, so the table has no holes: joints A, null, B
    // become [1] = A and [2] = B, and a script's # and ipairs work.
    int index = 1;
    for (PhysicsJoint* joint : body->getJoints()) {
        if (!joint)
            continue;
        // Joints are not reference counted, so the plain pointer is pushed and Lua does not keep
        // the joint alive; forgetDeleted nulls the value when the engine deletes it. The type name
        // comes from the joint itself, with cc.PhysicsJoint as the fallback.
        tolua_pushusertype(L, joint, lua_type_name_of(joint, "cc.PhysicsJoint"));
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int shapeRecenterPoints(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc < 1 || argc > 2)
        raiseWrongCount(L, CountFormat::Static, "recenterPoints", argc, 1);
    const char* cName = "lua_cocos2dx_physics_PhysicsShape_recenterPoints";
    PointArray points;
    int count = 0;
    bool ok = readPoints(L, 2, &points, &count, cName);
    Vec2 center = Vec2::ZERO;
    if (argc == 2)
        ok &= luaval_to_vec2(L, 3, &center, cName);
    if (!ok)
        return 0;
    // The engine moves the points within the native copy. The script's own table stays as it was,
    // and the moved points go back in a new one.
    PhysicsShape::recenterPoints(points.get(), count, center);
    array_of_vec2_to_luaval(L, points.get(), count);
    return 1;
}

int shapeGetPolyonCenter(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        raiseWrongCount(L, CountFormat::Static, "getPolyonCenter", argc, 1);
    // Declared before the read so that the array is freed on both ways out, the early return for a
    // rejected list included.
    PointArray points;
    int count = 0;
    if (!readPoints(L, 2, &points, &count, "lua_cocos2dx_physics_PhysicsShape_getPolyonCenter"))
        return 0;
    vec2_to_luaval(L, PhysicsShape::getPolyonCenter(points.get(), count));
    return 1;
}

int polygonCalculateArea(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        raiseWrongCount(L, CountFormat::Static, "calculateArea", argc, 1);
    PointArray points;
    int count = 0;
    if (!readPoints(L, 2, &points, &count, "lua_cocos2dx_physics_PhysicsShapePolygon_calculateArea"))
        return 0;
    lua_pushnumber(L, PhysicsShapePolygon::calculateArea(points.get(), count));
    return 1;
}

// The mass comes first here, so the point list is in slot 3 and not in slot 2 as in the other
// point functions. Both are read before the result is judged.
int polygonCalculateMoment(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        raiseWrongCount(L, CountFormat::Static, "calculateMoment", argc, 2);
    const char* cName = "lua_cocos2dx_physics_PhysicsShapePolygon_calculateMoment";
    double mass = 0;
    bool ok = luaval_to_number(L, 2, &mass, cName);
    PointArray points;
    int count = 0;
    ok &= readPoints(L, 3, &points, &count, cName);
    if (!ok)
        return 0;
    lua_pushnumber(L, PhysicsShapePolygon::calculateMoment(static_cast<float>(mass), points.get(), count));
    return 1;
}

// getPoints of a shape kind: `count` points filled by the engine.
template <typename Shape>
int pushPoints(lua_State* L, const char* luaType, const char* cName, int (*countOf)(const Shape*))
{
    auto* shape = binding_support::receiverOrRaise<Shape>(L, luaType, cName);
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        raiseWrongCount(L, CountFormat::Member, "getPoints", argc, 0);
    // The shape kinds learn their count in different ways, so the caller supplies the function for
    // it. getPoints is not told the array's size: the count must be no smaller than the number of
    // points the engine writes.
    const int count = countOf(shape);
    // A count of 0 or less still allocates one element; cast directly, a negative count would
    // become a huge size.
    PointArray points(new Vec2[static_cast<size_t>(count > 0 ? count : 1)]);
    shape->getPoints(points.get());
    array_of_vec2_to_luaval(L, points.get(), count);
    return 1;
}

// The generated getPoint, except that an index out of range gives nil
// instead of reading past the vertices.
int polygonGetPoint(lua_State* L)
{
    auto* shape = binding_support::receiverOrRaise<PhysicsShapePolygon>(
        L, "cc.PhysicsShapePolygon", "lua_cocos2dx_physics_PhysicsShapePolygon_getPoint");
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        raiseWrongCount(L, CountFormat::Member, "cc.PhysicsShapePolygon:getPoint", argc, 1);
    double index = 0;
    // Unlike the point-list functions, which return nothing for a bad argument, this one raises
    // when the index is not a number.
    if (!luaval_to_number(L, 2, &index, "lua_cocos2dx_physics_PhysicsShapePolygon_getPoint"))
        binding_support::raiseInvalidArguments(L, "lua_cocos2dx_physics_PhysicsShapePolygon_getPoint");
    // The index counts from 0, as in the engine, and its fraction is cut off. With four points,
    // 2.9 reads point 2, 3 reads the last one and 4 gives nil.
    const int i = static_cast<int>(index);
    if (i < 0 || i >= shape->getPointsCount()) {
        lua_pushnil(L);
        return 1;
    }
    vec2_to_luaval(L, shape->getPoint(i));
    return 1;
}

int polygonGetPoints(lua_State* L)
{
    return pushPoints<PhysicsShapePolygon>(L, "cc.PhysicsShapePolygon",
                                           "lua_cocos2dx_physics_PhysicsShapePolygon_getPoints",
                                           [](const PhysicsShapePolygon* s) { return s->getPointsCount(); });
}

// The box is handled through its polygon base but checked under its own Lua type. Its count is
// fixed at 4, one for each corner.
int boxGetPoints(lua_State* L)
{
    return pushPoints<PhysicsShapePolygon>(L, "cc.PhysicsShapeBox", "lua_cocos2dx_physics_PhysicsShapeBox_getPoints",
                                           [](const PhysicsShapePolygon*) { return 4; });
}

int edgePolygonGetPoints(lua_State* L)
{
    return pushPoints<PhysicsShapeEdgePolygon>(L, "cc.PhysicsShapeEdgePolygon",
                                               "lua_cocos2dx_physics_PhysicsShapeEdgePolygon_getPoints",
                                               [](const PhysicsShapeEdgePolygon* s) { return s->getPointsCount(); });
}

int edgeChainGetPoints(lua_State* L)
{
    return pushPoints<PhysicsShapeEdgeChain>(L, "cc.PhysicsShapeEdgeChain",
                                             "lua_cocos2dx_physics_PhysicsShapeEdgeChain_getPoints",
                                             [](const PhysicsShapeEdgeChain* s) { return s->getPointsCount(); });
}

int worldGetScene(lua_State* L)
{
    auto* world = binding_support::receiverOrRaise<PhysicsWorld>(L, "cc.PhysicsWorld",
                                                                     "lua_cocos2dx_physics_PhysicsWorld_getScene");
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        raiseWrongCount(L, CountFormat::Member, "getScene", argc, 0);
    object_to_luaval<Scene>(L, "cc.Scene", &world->getScene());
    return 1;
}

// A world is not reference counted either, so scripts get a borrowed pointer, which forgetDeleted
// nulls when the world is deleted.
void pushWorld(lua_State* L, PhysicsWorld& world)
{
    tolua_pushusertype(L, &world, lua_type_name_of(&world, "cc.PhysicsWorld"));
}

// The function of a query and whether a callback has tried to call it.
struct QueryHandler
{
    int id;
    bool called = false;
};

// Runs a query around the function in slot 2; the callback calls it once
// per result and stops at the first answer of 0.
template <typename Query>
int runQuery(lua_State* L, PhysicsWorld* world, Query query)
{
    // Lives on this frame and is shared by reference with the query's callback, so the query has
    // to finish before this function returns.
    QueryHandler handler{0};
    binding_support::readHandler(L, 2, &handler.id);
    query(*world, handler);
    // Released only after the query, since the callback calls the function by this id. From here
    // on the id must not be used.
    binding_support::releaseHandler(handler.id);
    // The answer scripts have always had: the world when no callback ran,
    // nil after one.
    lua_settop(L, 1);
    // With one slot left, the world is on top and is what `return 1` hands back. After a callback
    // the nil lies above it and is returned instead.
    if (handler.called)
        lua_pushnil(L);
    return 1;
}

bool callShapeHandler(QueryHandler& handler, PhysicsWorld& world, PhysicsShape& shape)
{
    // Set before the call, so that a handler that stops the query at its first result still counts
    // as having run.
    handler.called = true;
    // The arguments go onto the main state that the call supplies, which need not be L when a
    // coroutine started the query. An answer other than 0 becomes true and lets the query go on.
    return callHandlerOnMainState(handler.id, [&world, &shape](lua_State* main) {
               pushWorld(main, world);
               object_to_luaval<PhysicsShape>(main, "cc.PhysicsShape", &shape);
               return 2;
           }) != 0;
}

int worldQueryPoint(lua_State* L)
{
    auto* world = binding_support::receiverOrRaise<PhysicsWorld>(L, "cc.PhysicsWorld",
                                                                     "lua_cocos2dx_physics_PhysicsWorld_queryPoint");
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        raiseWrongCount(L, CountFormat::Member, "queryPoint", argc, 2);
    // The function is in slot 2 and the point in slot 3. The point is converted before runQuery
    // takes a reference to the function, so the early return has no handler to release.
    Vec2 point;
    if (!luaval_to_vec2(L, 3, &point, "lua_cocos2dx_physics_PhysicsWorld_queryPoint") )
        return 0;
    return runQuery(L, world, [&](PhysicsWorld& w, QueryHandler& handler) {
        // The engine's user data pointer stays null, as the callback reaches its handler through
        // the capture.
        w.queryPoint([&handler](PhysicsWorld& cw, PhysicsShape& shape,
                                void*) { return callShapeHandler(handler, cw, shape); },
                     point, nullptr);
    });
}

int worldQueryRect(lua_State* L)
{
    auto* world = binding_support::receiverOrRaise<PhysicsWorld>(L, "cc.PhysicsWorld",
                                                                     "lua_cocos2dx_physics_PhysicsWorld_queryRect");
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        raiseWrongCount(L, CountFormat::Member, "queryRect", argc, 2);
    // Same order as in queryPoint: the rectangle in slot 3 has to convert before the function in
    // slot 2 is taken.
    Rect rect;
    if (!luaval_to_rect(L, 3, &rect, "lua_cocos2dx_physics_PhysicsWorld_queryRect") )
        return 0;
    return runQuery(L, world, [&](PhysicsWorld& w, QueryHandler& handler) {
        w.queryRect([&handler](PhysicsWorld& cw, PhysicsShape& shape,
                               void*) { return callShapeHandler(handler, cw, shape); },
                    rect, nullptr);
    });
}

int worldRayCast(lua_State* L)
{
    auto* world = binding_support::receiverOrRaise<PhysicsWorld>(L, "cc.PhysicsWorld",
                                                                     "lua_cocos2dx_physics_PhysicsWorld_rayCast");
    const int argc = binding_support::argumentCount(L);
    if (argc != 3)
        raiseWrongCount(L, CountFormat::Member, "rayCast", argc, 3);
    const char* cName = "lua_cocos2dx_physics_PhysicsWorld_rayCast";
    // Both ends are read even if the first one fails, and the ray is cast only when both have
    // converted.
    Vec2 start, end;
    bool ok = luaval_to_vec2(L, 3, &start, cName);
    ok &= luaval_to_vec2(L, 4, &end, cName);
    if (!ok )
        return 0;
    return runQuery(L, world, [&](PhysicsWorld& w, QueryHandler& handler) {
        w.rayCast(
            [&handler](PhysicsWorld& cw, const PhysicsRayCastInfo& info, void*) {
                // Does the work of callShapeHandler for a ray. The hit is passed as a table filled
                // from `info`, so its points and fraction stay readable after the callback has
                // returned.
                handler.called = true;
                return callHandlerOnMainState(handler.id, [&cw, &info](lua_State* main) {
                           pushWorld(main, cw);
                           physics_raycastinfo_to_luaval(main, info);
                           return 2;
                       }) != 0;
            },
            start, end, nullptr);
    });
}

// Runs a contact handler with the contact (and the solve record); the stack
// is left as it was.
template <typename Solve>
int callContactHandler(int handler, PhysicsContact& contact, Solve* solve, const char* solveType)
{
    // The post-solve record arrives const, while tolua takes a plain pointer. For begin and
    // separate it is null, and Solve is then just a type that the template needs.
    auto* record = const_cast<std::remove_const_t<Solve>*>(solve);
    const int result = callHandlerOnMainState(handler, [&contact, record, solveType](lua_State* main) {
        // The number returned tells the call how many arguments were pushed: the contact alone, or
        // the contact and the record.
        object_to_luaval<PhysicsContact>(main, "cc.PhysicsContact", &contact);
        if (!record)
            return 1;
        tolua_pushusertype(main, record, solveType);
        return 2;
    });
    // The record lives on the caller's stack: a script that kept it gets
    // an error from it, not the memory of a later call.
    if (record)
        tolua_clear_object(mainLuaState(), record);
    return result;
}

// A joint or world the engine deleted: every userdata of it holds null from
// now on, so that a script's call raises "invalid 'cobj'" instead of
// reaching freed memory. Joints and worlds are not reference counted.
void forgetDeleted(void* object)
{
    // An object can be deleted when the script engine is already gone or is not a Lua one; there
    // are then no Lua values to clear. The type check is also what makes the static_cast below
    // valid.
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || engine->getScriptType() != LuaEngine::kScriptTypeLua)
        return;
    LuaStack* stack = static_cast<LuaEngine*>(engine)->getLuaStack();
    if (stack && stack->getLuaState())
        tolua_clear_object(stack->getLuaState(), object);
}

} // namespace

// The handler's id is looked up once and stored in the listener's callback. The script function
// therefore has to be filed before this call, and filing another one under a new id needs a
// further call.
void physics_set_contact_handler(EventListenerPhysicsContact* listener, handler_type type)
{
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(listener, type);
    switch (type) {
    case handler_type::EVENT_PHYSICS_CONTACT_BEGIN:
        // The template argument is written out because a null pointer gives nothing to deduce it
        // from. An answer of 0 becomes false, which tells the engine to ignore the contact.
        listener->onContactBegin = [handler](PhysicsContact& contact) {
            return callContactHandler<PhysicsContactPreSolve>(handler, contact, nullptr, nullptr) != 0;
        };
        break;
    case handler_type::EVENT_PHYSICS_CONTACT_PRESOLVE:
        // The record is passed by address, so what the script changes through it is what the
        // engine reads afterwards. It is usable only during the call.
        listener->onContactPreSolve = [handler](PhysicsContact& contact, PhysicsContactPreSolve& solve) {
            return callContactHandler(handler, contact, &solve, "cc.PhysicsContactPreSolve") != 0;
        };
        break;
    case handler_type::EVENT_PHYSICS_CONTACT_POSTSOLVE:
        // The engine expects no answer after solving, so the handler's result is dropped.
        listener->onContactPostSolve = [handler](PhysicsContact& contact, const PhysicsContactPostSolve& solve) {
            callContactHandler(handler, contact, &solve, "cc.PhysicsContactPostSolve");
        };
        break;
    // Takes the separate event, and with it every type not named above.
    default:
        listener->onContactSeparate = [handler](PhysicsContact& contact) {
            callContactHandler<PhysicsContactPreSolve>(handler, contact, nullptr, nullptr);
        };
        break;
    }
}

namespace {

struct Addition
{
    const char* name;
    lua_CFunction function;
};

// Stores the functions into the class table registered under `luaType`,
// when there is one.
void addToClass(lua_State* L, const char* luaType, std::initializer_list<Addition> additions,
                std::initializer_list<std::pair<const char*, int>> numbers = {})
{
    // tolua keeps each class's table in the registry under its type name; the raw read gets it
    // without running a metamethod.
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // A class that is not registered gives nil here and its additions are skipped without a
    // message.
    if (lua_istable(L, -1)) {
        for (const Addition& addition : additions) {
            // With the key and the value pushed, the class table is at -3. A raw store replaces an
            // entry of the same name, which is how getPoint here takes the place of the generated
            // one.
            lua_pushstring(L, addition.name);
            lua_pushcfunction(L, addition.function);
            lua_rawset(L, -3);
        }
        // Constants go into the same table as the functions, so a script reads them from the
        // class, as in cc.PhysicsWorld.DEBUGDRAW_ALL.
        for (const auto& number : numbers) {
            lua_pushstring(L, number.first);
            lua_pushnumber(L, number.second);
            lua_rawset(L, -3);
        }
    }
    // Takes off the table or the nil, so the stack is level either way and the next call, or the
    // global table check at the end of registration, finds what it expects.
    lua_pop(L, 1);
}

} // namespace

// Has to run after the generated physics classes are registered, since addToClass passes over a
// class it cannot find.
int lua_physics_manual_register_all(lua_State* L)
{
    if (!L)
        return 0;
    // From here on a deleted joint or world has its Lua values nulled; the borrowed pointers
    // pushed by getJoints and the queries depend on this.
    setPhysicsDeleteObserver(forgetDeleted);
    addToClass(L, "cc.PhysicsBody",
               {{"getJoints", bodyGetJoints},
                {"createPolygon", bodyCreatePolygon},
                {"createEdgeChain", bodyCreateEdgeChain},
                {"createEdgePolygon", bodyCreateEdgePolygon}});
    addToClass(L, "cc.PhysicsShape",
               {{"recenterPoints", shapeRecenterPoints}, {"getPolyonCenter", shapeGetPolyonCenter}});
    addToClass(L, "cc.PhysicsShapeBox", {{"getPoints", boxGetPoints}});
    // An edge box is an edge polygon in the engine, so the same function serves both, with the
    // receiver checked as cc.PhysicsShapeEdgePolygon.
    addToClass(L, "cc.PhysicsShapeEdgeBox", {{"getPoints", edgePolygonGetPoints}});
    addToClass(L, "cc.PhysicsShapePolygon",
               {{"getPoints", polygonGetPoints},
                {"getPoint", polygonGetPoint},
                {"create", polygonCreate},
                {"calculateArea", polygonCalculateArea},
                {"calculateMoment", polygonCalculateMoment}});
    addToClass(L, "cc.PhysicsShapeEdgePolygon", {{"getPoints", edgePolygonGetPoints}, {"create", edgePolygonCreate}});
    addToClass(L, "cc.PhysicsShapeEdgeChain", {{"getPoints", edgeChainGetPoints}, {"create", edgeChainCreate}});
    addToClass(L, "cc.PhysicsWorld",
               {{"getScene", worldGetScene},
                {"queryPoint", worldQueryPoint},
                {"queryRect", worldQueryRect},
                {"rayCast", worldRayCast}},
               {{"DEBUGDRAW_NONE", PhysicsWorld::DEBUGDRAW_NONE},
                {"DEBUGDRAW_SHAPE", PhysicsWorld::DEBUGDRAW_SHAPE},
                {"DEBUGDRAW_JOINT", PhysicsWorld::DEBUGDRAW_JOINT},
                {"DEBUGDRAW_CONTACT", PhysicsWorld::DEBUGDRAW_CONTACT},
                {"DEBUGDRAW_ALL", PhysicsWorld::DEBUGDRAW_ALL}});
    // The stack's start-up leaves the global table on top.
    if (lua_istable(L, -1)) {
        // The table tested at -1 lies at -3 once the name and value are pushed. Stored in the
        // global table, PHYSICS_INFINITY is readable in scripts without a prefix.
        lua_pushstring(L, "PHYSICS_INFINITY");
        lua_pushnumber(L, PHYSICS_INFINITY);
        lua_rawset(L, -3);
    }
    return 0;
}
