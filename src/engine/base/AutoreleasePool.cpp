/*
 * Keeps autoreleased objects until their pool is cleared, and keeps the pools on a stack whose top
 * is the current one. A pool pushes itself on construction and pops on destruction, and the
 * manager creates the bottom pool itself on first use.
 */
#include "engine/base/AutoreleasePool.h"

#include <algorithm>

namespace cocos2d {

AutoreleasePool::AutoreleasePool() : AutoreleasePool(std::string()) {}

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name)
{
    _managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    _isClearing = true;
    // Swapped out first because a release may autorelease another object, and that push_back would
    // invalidate the loop's iterators.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjects);
    for (Ref* object : releasing)
        object->release();
    _isClearing = false;
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(_managedObjects.begin(), _managedObjects.end(), object) != _managedObjects.end();
}

namespace {
PoolManager* g_poolManager = nullptr;
}

PoolManager* PoolManager::getInstance()
{
    if (!g_poolManager) {
        // Assigned before the first pool is made: the pool's constructor calls getInstance again
        // and must find the manager.
        g_poolManager = new PoolManager();
        // The pool registers itself through push().
        new AutoreleasePool("cocos2d autorelease pool");
    }
    return g_poolManager;
}

void PoolManager::destroyInstance()
{
    delete g_poolManager;
    g_poolManager = nullptr;
}

PoolManager::PoolManager()
{
    _releasePoolStack.reserve(10);
}

PoolManager::~PoolManager()
{
    // Deleting a pool pops it from the stack.
    while (!_releasePoolStack.empty())
        delete _releasePoolStack.back();
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    return _releasePoolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const
{
    for (AutoreleasePool* pool : _releasePoolStack)
        if (pool->contains(object))
            return true;
    return false;
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

// Removes the top whichever pool is being destroyed, so pools have to go in reverse order of their
// creation.
void PoolManager::pop()
{
    if (!_releasePoolStack.empty())
        _releasePoolStack.pop_back();
}

} // namespace cocos2d
