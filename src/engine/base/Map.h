/*
 * Wraps an unordered_map of raw object pointers and keeps their reference counts in step with the
 * entries. Insertion and copying retain, removal releases, and moving passes the references on
 * unchanged. Where a release could run a destructor, the map is first brought into its final
 * state, so code reached from there finds it consistent.
 */
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {

// Hash map from keys to engine objects; holds one reference to each value.
template <class K, class V>
class Map
{

    using Storage = std::unordered_map<K, V>;

public:
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    Map() = default;
    explicit Map(ssize_t capacity) { reserve(capacity); }
    Map(const Map& other) : _data(other._data) { addRefForAll(); }
    // The references move along with the pointers; clearing the source without a release keeps
    // them from being given back twice.
    Map(Map&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    ~Map() { clear(); }

    Map& operator=(const Map& other)
    {
        if (this != &other) {
            // The copy retains the new values before the old ones are released with `copy`, so an
            // object held by both maps survives.
            Map copy(other);
            _data.swap(copy._data);
        }
        return *this;
    }
    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    // Assigning a value through a mutable iterator changes no reference count; replace values with
    // insert().
    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    // A negative count cast to size_t would ask for an enormous table.
    void reserve(ssize_t n) { if (n > 0) _data.reserve(static_cast<size_t>(n)); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& kv : _data)
            result.push_back(kv.first);
        return result;
    }
    // Compares pointers, not contents, and walks the whole map.
    std::vector<K> keys(V object) const
    {
        std::vector<K> result;
        for (const auto& kv : _data)
            if (kv.second == object)
                result.push_back(kv.first);
        return result;
    }

    // Null when the key is absent.
    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }
    const_iterator find(const K& key) const { return _data.find(key); }
    iterator find(const K& key) { return _data.find(key); }

    void insert(const K& key, V object)
    {
        if (!object)
            return;
        // Retained before the old value is released: putting the same object back under its key
        // takes a count of 1 to 2 and back, not through 0.
        object->retain();
        auto it = _data.find(key);
        if (it != _data.end()) {
            V old = it->second;
            it->second = object;
            old->release();
        } else {
            _data.emplace(key, object);
        }
    }
    iterator erase(const_iterator position)
    {
        // `position` must not be end(). The pointer is read first because erasing invalidates the
        // iterator.
        V object = position->second;
        iterator next = _data.erase(position);
        object->release();
        return next;
    }
    size_t erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end())
            return 0;
        erase(const_iterator(it));
        return 1;
    }
    void erase(const std::vector<K>& keys)
    {
        for (const K& key : keys)
            erase(key);
    }
    void clear()
    {
        // Swapped out first, so a destructor that reaches this map can't disturb the loop.
        Storage old;
        old.swap(_data);
        for (auto& kv : old)
            kv.second->release();
    }
    V getRandomObject() const
    {
        if (_data.empty())
            return nullptr;
        auto it = _data.begin();
        // Hash map iterators step one entry at a time, so the cost grows with the size. The result
        // carries no extra reference.
        std::advance(it, static_cast<size_t>(std::rand()) % _data.size());
        return it->second;
    }

private:
    void addRefForAll()
    {
        for (auto& kv : _data)
            kv.second->retain();
    }

    Storage _data;
};

} // namespace cocos2d
