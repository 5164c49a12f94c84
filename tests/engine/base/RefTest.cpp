/*
 * Follows reference counts step by step and checks the moment at which objects die, for plain Ref
 * objects, autorelease pools, the containers and the boxed value types. Most tests use a probe
 * that adds one to an int in the test when it is destroyed, next to the count read from the
 * object. The pool manager and the script engine manager are shared by all tests, so a test that
 * installs an engine removes it again, and the boxed tests open a pool of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/platform/Boxed.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Vector.h"

using namespace cocos2d;

namespace {

// Counts destructions so tests can see exactly when an object dies.
class Probe : public Ref
{
public:
    // The int is borrowed, so it must outlive every probe, including those still waiting in a
    // pool.
    explicit Probe(int* deaths) : _deaths(deaths) {}
    ~Probe() override { ++*_deaths; }
    // The one reference from `new` is handed to the current pool, so a caller that wants to keep
    // the probe past the next clear must retain it.
    static Probe* createAutoreleased(int* deaths)
    {
        auto* p = new Probe(deaths);
        p->autorelease();
        return p;
    }

private:
    int* _deaths;
};

class RemovalRecordingEngine : public ScriptEngineProtocol
{
public:
    // Keeps the bare address without retaining: the object is already in its destructor, so the
    // pointer may later be compared but not followed.
    void removeScriptObject(Ref* object) override { removed.push_back(object); }
    std::vector<Ref*> removed;
};

} // namespace

TEST(RefTest, NewObjectHasCountOneAndReleaseAtZeroDestroys)
{
    int deaths = 0;
    auto* p = new Probe(&deaths);
    EXPECT_EQ(1u, p->getReferenceCount());
    p->retain();
    EXPECT_EQ(2u, p->getReferenceCount());
    p->release();
    EXPECT_EQ(0, deaths);
    p->release();
    EXPECT_EQ(1, deaths);
}

TEST(RefTest, IdsComeFromOneIncreasingCounterAndLuaIdStartsAtZero)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    // Only the order is compared, because the counter is shared with every object made earlier.
    EXPECT_GT(b->_ID, a->_ID);
    EXPECT_EQ(0, a->_luaID);
    EXPECT_EQ(nullptr, a->_scriptObject);
    a->release();
    b->release();
}

TEST(RefTest, DestructorTellsScriptEngineOnlyForObjectsKnownToScripts)
{
    RemovalRecordingEngine engine;
    // The engine lives on this test's stack, so the manager must let go of it before the test
    // returns.
    ScriptEngineManager::getInstance()->setScriptEngine(&engine);
    int deaths = 0;
    auto* unknown = new Probe(&deaths);
    auto* pushed = new Probe(&deaths);
    // A _luaID other than 0 is what marks an object as known to scripts; `unknown` keeps its 0.
    pushed->_luaID = static_cast<int>(pushed->_ID);
    unknown->release();
    // Taken before the release, after which only the address still means anything.
    Ref* pushedAddress = pushed;
    pushed->release();
    // Done before the ASSERT below, which could leave the test early with the manager still
    // pointing at a dead engine.
    ScriptEngineManager::getInstance()->removeScriptEngine();

    ASSERT_EQ(1u, engine.removed.size());
    EXPECT_EQ(pushedAddress, engine.removed[0]);
    EXPECT_EQ(2, deaths);
}

TEST(RefTest, DestructorWithoutScriptEngineIsHarmless)
{
    int deaths = 0;
    auto* pushed = new Probe(&deaths);
    // Marked as known to scripts while no engine is set, so the destructor has to cope with having
    // nobody to tell.
    pushed->_luaID = 7;
    pushed->release();
    EXPECT_EQ(1, deaths);
}

TEST(AutoreleasePoolTest, ClearReleasesEachAutoreleaseOnce)
{
    int deaths = 0;
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    Probe* kept = Probe::createAutoreleased(&deaths);
    kept->retain();
    Probe* twice = Probe::createAutoreleased(&deaths);
    twice->retain();
    twice->autorelease(); // two pending releases
    Probe::createAutoreleased(&deaths);

    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(kept));
    // Pending releases against counts: `kept` goes from 2 to 1, `twice` from 2 to 0 because it was
    // added two times, and the last probe from 1 to 0.
    pool->clear();
    EXPECT_EQ(2, deaths); // `twice` and the unretained one
    EXPECT_EQ(1u, kept->getReferenceCount());
    EXPECT_FALSE(pool->contains(kept));
    kept->release();
    EXPECT_EQ(3, deaths);
}

TEST(AutoreleasePoolTest, NestedPoolTakesAutoreleasesUntilDestroyed)
{
    int deaths = 0;
    AutoreleasePool* outer = PoolManager::getInstance()->getCurrentPool();
    const size_t outerBefore = outer->size(); // earlier tests may leave objects there
    {
        // Constructing a pool makes it the current one, and its destructor drains it and brings
        // the outer pool back, so pools must end in the reverse order of their creation.
        AutoreleasePool inner;
        EXPECT_EQ(&inner, PoolManager::getInstance()->getCurrentPool());
        Probe::createAutoreleased(&deaths);
        // An unchanged size shows that the probe went to the inner pool only.
        EXPECT_EQ(outerBefore, outer->size());
    }
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(outer, PoolManager::getInstance()->getCurrentPool());
}

TEST(AutoreleasePoolTest, ObjectAutoreleasedWhileClearingWaitsForNextClear)
{
    int deaths = 0;
    // Its destructor autoreleases another object during the drain.
    class Chain : public Ref
    {
    public:
        // Takes over the caller's only reference to `next`, which the destructor later passes to
        // the pool.
        Chain(int* d, Ref* next) : _deaths(d), _next(next) {}
        ~Chain() override
        {
            ++*_deaths;
            _next->autorelease();
        }
        int* _deaths;
        Ref* _next;
    };
    auto* tail = new Probe(&deaths);
    (new Chain(&deaths, tail))->autorelease();
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    // This clear destroys only the Chain. Its destructor adds `tail` while the pool is draining,
    // and that entry must survive the drain, or `tail` would never be released.
    pool->clear();
    EXPECT_EQ(1, deaths);
    EXPECT_TRUE(pool->contains(tail));
    pool->clear();
    EXPECT_EQ(2, deaths);
}

TEST(ContainerOwnershipTest, VectorRetainsOnInsertAndReleasesOnRemoval)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    {
        Vector<Probe*> v;
        v.pushBack(a);
        v.pushBack(b);
        v.pushBack(a);
        EXPECT_EQ(3u, a->getReferenceCount());
        // A copy retains each element again, duplicates included, so `a` gains two: 3 becomes 5.
        Vector<Probe*> copy(v);
        EXPECT_EQ(5u, a->getReferenceCount());
        // With true, every occurrence goes and not just the first: both entries of `a` are
        // released and one `b` remains.
        copy.eraseObject(a, true);
        EXPECT_EQ(3u, a->getReferenceCount());
        EXPECT_EQ(1, copy.size());
        // Releases the old element and retains the new one. `b` is now at 4: the test's own
        // reference, two in `v` and one in `copy`.
        v.replace(0, b);
        EXPECT_EQ(2u, a->getReferenceCount());
        EXPECT_EQ(4u, b->getReferenceCount());
        // A move hands over the references as they are, so no count changes.
        Vector<Probe*> moved(std::move(copy));
        EXPECT_EQ(4u, b->getReferenceCount());
        v.insert(1, a);
        EXPECT_EQ((std::vector<Probe*>{b, a, b, a}), v.data());
        v.popBack();
        v.erase(0);
        // After popBack and erase(0), {b, a, b, a} has become {a, b}, which puts `a` at index 0.
        EXPECT_EQ(0, v.getIndex(a));
        EXPECT_EQ(-1, Vector<Probe*>().getIndex(a));
    }
    EXPECT_EQ(1u, a->getReferenceCount());
    EXPECT_EQ(1u, b->getReferenceCount());
    a->release();
    b->release();
    EXPECT_EQ(2, deaths);
}

TEST(ContainerOwnershipTest, VectorIgnoresNullAndOutOfRange)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    Vector<Probe*> v;
    v.pushBack(nullptr);
    // None of these calls on the empty vector may store or retain `a`; the count of 1 below would
    // expose a stray retain.
    v.insert(5, a);
    v.replace(0, a);
    v.erase(3);
    v.popBack();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(1u, a->getReferenceCount());
    a->release();
}

TEST(ContainerOwnershipTest, MapRetainsValuesAndReleasesReplacedOnes)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    {
        Map<std::string, Probe*> m;
        m.insert("x", a);
        m.insert("y", a);
        EXPECT_EQ(3u, a->getReferenceCount());
        // Replacing the value under "x" releases `a` once; its reference under "y" stays, so 3
        // becomes 2.
        m.insert("x", b);
        EXPECT_EQ(2u, a->getReferenceCount());
        EXPECT_EQ(b, m.at("x"));
        EXPECT_EQ(nullptr, m.at("missing"));
        Map<std::string, Probe*> copy = m;
        EXPECT_EQ(3u, a->getReferenceCount());
        // Erase returns the number of entries removed, so a second call gives 0 and must not
        // release again. The original map keeps its own entry, as the keys check shows.
        EXPECT_EQ(1u, copy.erase("y"));
        EXPECT_EQ(0u, copy.erase("y"));
        EXPECT_EQ(2u, a->getReferenceCount());
        EXPECT_EQ(std::vector<std::string>{"y"}, m.keys(a));
    }
    EXPECT_EQ(1u, a->getReferenceCount());
    EXPECT_EQ(1u, b->getReferenceCount());
    a->release();
    b->release();
}

TEST(BoxedTest, BoxedValuesAreAutoreleasedAndConvert)
{
    // Catches the boxed objects of this test and releases them when it goes out of scope.
    AutoreleasePool pool;
    EXPECT_TRUE(__Bool::create(true)->getValue());
    EXPECT_DOUBLE_EQ(2.5, __Double::create(2.5)->getValue());
    __String* s = __String::createWithFormat("%d-%s", 42, "x");
    EXPECT_EQ("42-x", s->getString());
    // Conversion takes the leading digits and ignores the rest.
    EXPECT_EQ(42, __String::create("42abc")->intValue());
    EXPECT_FALSE(__String::create("0")->boolValue());
    EXPECT_TRUE(pool.contains(s));

    __Array* array = __Array::create();
    array->addObject(s);
    // One reference is the pool's pending release, the other the array's.
    EXPECT_EQ(2u, s->getReferenceCount());
    EXPECT_EQ(s, array->getObjectAtIndex(0));
    EXPECT_EQ(nullptr, array->getObjectAtIndex(1));
    array->removeObject(s);
    // Still alive on the pool's reference, so `s` can be read until the pool ends.
    EXPECT_EQ(1u, s->getReferenceCount());
}

TEST(BoxedTest, DictionaryRetainsValuesUnderOneKeyKind)
{
    AutoreleasePool pool;
    __Dictionary* dict = __Dictionary::create();
    __Bool* flag = __Bool::create(true);
    dict->setObject(flag, "touchEnabled");
    dict->setObject(__Integer::create(1), "touchMode");
    EXPECT_EQ(2u, flag->getReferenceCount());
    EXPECT_EQ(flag, dict->objectForKey("touchEnabled"));
    EXPECT_EQ(nullptr, dict->objectForKey("missing"));
    // The cast picks the overload with integer keys, while the entries above have fixed the
    // dictionary to strings.
    dict->setObject(__Integer::create(5), static_cast<intptr_t>(3)); // other key kind: refused
    EXPECT_EQ(2u, dict->count());
    // Replacing the value drops the dictionary's reference to `flag`; the pool's is left, so its
    // count can still be read.
    dict->setObject(__Bool::create(false), "touchEnabled");
    EXPECT_EQ(1u, flag->getReferenceCount());
    EXPECT_EQ(2, dict->allKeys()->count());
    dict->removeObjectForKey("touchMode");
    EXPECT_EQ(1u, dict->count());
}
