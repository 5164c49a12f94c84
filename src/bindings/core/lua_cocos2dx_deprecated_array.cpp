// "CCArray": the engine's array of objects (cocos2d::__Array) under its old
// name. Indices are numbers truncated toward zero; an index outside the
// array reads nil and changes nothing.

#include "bindings/core/lua_cocos2dx_deprecated.h"

#include "script/BindingSupport.h"
#include "engine/platform/Boxed.h"

using cocos2d::__Array;
using cocos2d::Ref;
using namespace deprecated_bindings;

namespace {


// Index and capacity arguments both pass through here. Every caller first runs checkArguments with
// an n at this position, so the default of 0 is not how a missing index is handled.
ssize_t indexAt(lua_State* L, int index)
{
    // The double goes through toInt64 and not a direct cast, because in C++ casting a double that
    // the integer type cannot hold is undefined.
    return static_cast<ssize_t>(binding_support::toInt64(tolua_tonumber(L, index, 0)));
}

// An object argument, its class checked already (checkArguments); nil
// reads as null, a freed object raises the function's "invalid 'cobj'".
template <class T = Ref>
T* objectAt(lua_State* L, int index, const char* function)
{
    // T has to agree with the class name the caller had checked: __Array where the types list says
    // CCArray, the default Ref where it says cc.Ref.
    return checkedObject<T>(L, index, function);
}

// A member: its checks, then the array (or the invalid-self error).
__Array* member(lua_State* L, const char* name, const char* kinds = "", std::initializer_list<const char*> types = {})
{
    // The receiver is tested before the other arguments, so a call made with the wrong self is
    // reported as that and not as a bad argument. The 0 means that a missing self is not accepted.
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "CCArray", 0, &error))
        binding_support::raiseTypeError(L, name, &error);
    // Each letter of kinds stands for one argument, and types names the classes for the u letters
    // in order. Checking starts at 2 because self is already done; the create functions leave that
    // number out and cover argument 1 with the letter c.
    checkArguments(L, kinds, name, types, 2);
    return checkedSelf<__Array>(L, name);
}

// The type name given here must stay the one registered at the end of the file, since member tests
// self against that same name.
int pushArray(lua_State* L, __Array* array)
{
    return pushObjectById(L, array, "CCArray");
}

// Pushes exactly one value in either case, so callers can return its result directly. A null from
// the engine becomes nil here, which is how an index without an element reaches the script.
int pushElement(lua_State* L, Ref* object)
{
    if (!object) {
        lua_pushnil(L);
        return 1;
    }
    // cc.Ref is the common base class, used because an array may hold objects of different
    // classes.
    object_to_luaval(L, "cc.Ref", object);
    return 1;
}

int create(lua_State* L)
{
    checkArguments(L, "c", "create", {"CCArray"});
    return pushArray(L, __Array::create());
}

// Argument 1 is the class table the function was called on, so the first element is argument 2.
int createWithObject(lua_State* L)
{
    checkArguments(L, "cu", "createWithObject", {"CCArray", "cc.Ref"});
    return pushArray(L, __Array::createWithObject(objectAt(L, 2, "createWithObject")));
}

// Both class names are CCArray, but they test different things: the class table at 1 and an array
// object at 2.
int createWithArray(lua_State* L)
{
    checkArguments(L, "cu", "createWithArray", {"CCArray", "CCArray"});
    return pushArray(L, __Array::createWithArray(objectAt<__Array>(L, 2, "createWithArray")));
}

int createWithCapacity(lua_State* L)
{
    checkArguments(L, "cn", "createWithCapacity", {"CCArray"});
    return pushArray(L, __Array::createWithCapacity(indexAt(L, 2)));
}

int createWithContentsOfFile(lua_State* L)
{
    checkArguments(L, "cs", "createWithContentsOfFile", {"CCArray"});
    return pushArray(L, __Array::createWithContentsOfFile(tolua_tostring(L, 2, "")));
}

int count(lua_State* L)
{
    // All of member's checks run before the engine's method is called, so a bad receiver never
    // reaches the array.
    tolua_pushnumber(L, static_cast<lua_Number>(member(L, "count")->count()));
    return 1;
}

int capacity(lua_State* L)
{
    tolua_pushnumber(L, static_cast<lua_Number>(member(L, "capacity")->capacity()));
    return 1;
}

// Read as an unsigned 32-bit number: an absent object gives 4294967295.
int indexOfObject(lua_State* L)
{
    // The array is fetched in its own statement, which puts the checks on self and on the
    // argument's class before objectAt reads that argument.
    __Array* array = member(L, "indexOfObject", "u", {"cc.Ref"});
    tolua_pushnumber(L, static_cast<uint32_t>(array->getIndexOfObject(objectAt(L, 2, "indexOfObject"))));
    return 1;
}

int objectAtIndex(lua_State* L)
{
    __Array* array = member(L, "objectAtIndex", "n");
    // No range test is made here: the engine's answer goes to pushElement, which turns a null into
    // nil.
    return pushElement(L, array->getObjectAtIndex(indexAt(L, 2)));
}

int lastObject(lua_State* L)
{
    return pushElement(L, member(L, "lastObject")->getLastObject());
}

int randomObject(lua_State* L)
{
    return pushElement(L, member(L, "randomObject")->getRandomObject());
}

int isEqualToArray(lua_State* L)
{
    __Array* array = member(L, "isEqualToArray", "u", {"CCArray"});
    tolua_pushboolean(L, array->isEqualToArray(objectAt<__Array>(L, 2, "isEqualToArray")));
    return 1;
}

int containsObject(lua_State* L)
{
    __Array* array = member(L, "containsObject", "u", {"cc.Ref"});
    tolua_pushboolean(L, array->containsObject(objectAt(L, 2, "containsObject")));
    return 1;
}

int addObject(lua_State* L)
{
    // From C++17 on, the expression before the arrow is evaluated before the call's arguments, so
    // member has checked the classes by the time objectAt reads argument 2.
    member(L, "addObject", "u", {"cc.Ref"})->addObject(objectAt(L, 2, "addObject"));
    return 0;
}

int addObjectsFromArray(lua_State* L)
{
    member(L, "addObjectsFromArray", "u", {"CCArray"})->addObjectsFromArray(objectAt<__Array>(L, 2,
        "addObjectsFromArray"));
    return 0;
}

int insertObject(lua_State* L)
{
    // The script passes the object first and the index second, hence un, with objectAt reading 2
    // and indexAt reading 3.
    member(L, "insertObject", "un", {"cc.Ref"})->insertObject(objectAt(L, 2, "insertObject"), indexAt(L, 3));
    return 0;
}

int removeLastObject(lua_State* L)
{
    // B marks the optional flag. Called without it, removeLastObject receives true; a script must
    // pass false to get the other behaviour.
    member(L, "removeLastObject", "B")->removeLastObject(releaseFlag(L, 2));
    return 0;
}

int removeObject(lua_State* L)
{
    // The flag follows the object, so it sits at 3 here and in removeObjectAtIndex, but at 2 in
    // removeLastObject, which takes nothing else.
    member(L, "removeObject", "uB", {"cc.Ref"})->removeObject(objectAt(L, 2, "removeObject"), releaseFlag(L, 3));
    return 0;
}

int removeObjectAtIndex(lua_State* L)
{
    member(L, "removeObjectAtIndex", "nB")->removeObjectAtIndex(indexAt(L, 2), releaseFlag(L, 3));
    return 0;
}

int removeObjectsInArray(lua_State* L)
{
    member(L, "removeObjectsInArray", "u", {"CCArray"})->removeObjectsInArray(objectAt<__Array>(L, 2,
        "removeObjectsInArray"));
    return 0;
}

int removeAllObjects(lua_State* L)
{
    member(L, "removeAllObjects")->removeAllObjects();
    return 0;
}

int fastRemoveObject(lua_State* L)
{
    member(L, "fastRemoveObject", "u", {"cc.Ref"})->fastRemoveObject(objectAt(L, 2, "fastRemoveObject"));
    return 0;
}

int fastRemoveObjectAtIndex(lua_State* L)
{
    member(L, "fastRemoveObjectAtIndex", "n")->fastRemoveObjectAtIndex(indexAt(L, 2));
    return 0;
}

int exchangeObject(lua_State* L)
{
    // Two u letters need two names in the types list. The two objects are read alike and differ
    // only in their stack index.
    member(L, "exchangeObject", "uu", {"cc.Ref", "cc.Ref"})->exchangeObject(objectAt(L, 2, "exchangeObject"),
        objectAt(L, 3, "exchangeObject"));
    return 0;
}

int exchangeObjectAtIndex(lua_State* L)
{
    member(L, "exchangeObjectAtIndex", "nn")->exchangeObjectAtIndex(indexAt(L, 2), indexAt(L, 3));
    return 0;
}

int reverseObjects(lua_State* L)
{
    member(L, "reverseObjects")->reverseObjects();
    return 0;
}

int reduceMemoryFootprint(lua_State* L)
{
    member(L, "reduceMemoryFootprint")->reduceMemoryFootprint();
    return 0;
}

int replaceObjectAtIndex(lua_State* L)
{
    // Only the u in nuB takes a class name, so the list has one entry although three arguments are
    // described. The flag moves to index 4.
    member(L, "replaceObjectAtIndex", "nuB", {"cc.Ref"})
        ->replaceObjectAtIndex(indexAt(L, 2), objectAt(L, 3, "replaceObjectAtIndex"), releaseFlag(L, 4));
    return 0;
}

} // namespace

void lua_deprecated_register_CCArray(lua_State* L)
{
    // The old root class is declared, in a table no script sees, so that
    // "CCArray" has a base every class walk reaches; it has no methods.
    tolua_usertype(L, "CCObject");
    // tolua_cclass stores the class in the table on top of the stack. This throwaway table takes
    // CCObject in place of the open module.
    lua_newtable(L);
    tolua_cclass(L, "CCObject", "CCObject", "", nullptr);
    // The pop brings the module back to the top, where registerClass needs it. Without it CCArray
    // would land in the throwaway table and no script could reach it.
    lua_pop(L, 1);
    registerClass(L, "CCArray", "CCArray", "CCObject",
                  {
                      {"create", create},
                      {"createWithObject", createWithObject},
                      {"createWithArray", createWithArray},
                      {"createWithCapacity", createWithCapacity},
                      {"createWithContentsOfFile", createWithContentsOfFile},
                      {"count", count},
                      {"capacity", capacity},
                      {"indexOfObject", indexOfObject},
                      {"objectAtIndex", objectAtIndex},
                      {"lastObject", lastObject},
                      {"randomObject", randomObject},
                      {"isEqualToArray", isEqualToArray},
                      {"containsObject", containsObject},
                      {"addObject", addObject},
                      {"addObjectsFromArray", addObjectsFromArray},
                      {"insertObject", insertObject},
                      {"removeLastObject", removeLastObject},
                      {"removeObject", removeObject},
                      {"removeObjectAtIndex", removeObjectAtIndex},
                      {"removeObjectsInArray", removeObjectsInArray},
                      {"removeAllObjects", removeAllObjects},
                      {"fastRemoveObject", fastRemoveObject},
                      {"fastRemoveObjectAtIndex", fastRemoveObjectAtIndex},
                      {"exchangeObject", exchangeObject},
                      {"exchangeObjectAtIndex", exchangeObjectAtIndex},
                      {"reverseObjects", reverseObjects},
                      {"reduceMemoryFootprint", reduceMemoryFootprint},
                      {"replaceObjectAtIndex", replaceObjectAtIndex},
                  });
}
