#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {

// Holds one reference of each autoreleased object until clear(). A pool made
// with new registers itself as the current pool; deleting it pops it.
class AutoreleasePool
{
public:
    AutoreleasePool();
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    void addObject(Ref* object);
    // Releases every held reference; objects autoreleased while clearing land
    // in the pool again and wait for the next clear.
    void clear();
    bool contains(Ref* object) const;
    bool isClearing() const { return _isClearing; }
    size_t size() const { return _managedObjects.size(); }
    const std::string& getName() const { return _name; }

private:
    std::vector<Ref*> _managedObjects;
    std::string _name;
    bool _isClearing = false;
};

class PoolManager
{
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    std::vector<AutoreleasePool*> _releasePoolStack;
};

} // namespace cocos2d
