/*
 * Wraps std::vector for pointers to reference-counted objects and keeps their counts in step with
 * the list. Adding an element retains it and removing one releases it, while moves, swaps and
 * reordering leave the counts alone. Null is refused on the way in, so the removing methods can
 * call release() without a check. Removal takes the element out of the list before releasing it,
 * because a release may run a destructor that looks at the list.
 */
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {

// Ordered list of engine objects that holds one reference to each element.
template <class T>
class Vector
{

public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() = default;
    // Sets aside room only; the list still starts empty.
    explicit Vector(ssize_t capacity) { reserve(capacity); }
    Vector(std::initializer_list<T> list)
    {
        for (T object : list)
            pushBack(object);
    }
    Vector(const Vector& other) : _data(other._data) { addRefForAll(); }
    // The references travel with the pointers, so no count changes. Emptying the source keeps its
    // destructor from releasing them again.
    Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    ~Vector() { clear(); }

    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            // The copy retains the new elements before the old ones are released, which happens
            // when it leaves this block. An object present in both lists thus keeps at least one
            // reference throughout.
            Vector copy(other);
            swapData(copy);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            // Releases this list's own elements, then takes over the other list's references
            // without retaining.
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    // A negative count would turn into a huge one in the cast, so it is ignored, as is zero.
    void reserve(ssize_t n) { if (n > 0) _data.reserve(static_cast<size_t>(n)); }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    ssize_t max_size() const { return static_cast<ssize_t>(_data.max_size()); }

    // Index of the first occurrence, -1 when absent.
    ssize_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }

    // The index is not checked and must lie in 0..size()-1. Likewise front() and back() need a
    // non-empty list.
    T at(ssize_t index) const { return _data[static_cast<size_t>(index)]; }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }
    T getRandomObject() const { return _data.empty() ? nullptr : _data[static_cast<size_t>(std::rand()) % _data.size()]; }
    bool contains(T object) const { return find(object) != _data.end(); }
    // Compares the pointers and their order, not what the objects contain.
    bool equals(const Vector& other) const { return _data == other._data; }
    const std::vector<T>& data() const { return _data; }

    void pushBack(T object)
    {
        if (!object)
            return;
        // Stored before it is retained, so if growing the storage throws, the object's count is
        // unchanged.
        _data.push_back(object);
        object->retain();
    }
    void pushBack(const Vector<T>& other)
    {
        // Copy first: `other` may be this vector.
        std::vector<T> items(other._data);
        for (T object : items)
            pushBack(object);
    }
    void insert(ssize_t index, T object)
    {
        // An index equal to size() is allowed and appends; anything beyond it is ignored.
        if (!object || index < 0 || index > size())
            return;
        _data.insert(_data.begin() + index, object);
        object->retain();
    }
    void popBack()
    {
        if (_data.empty())
            return;
        T last = _data.back();
        _data.pop_back();
        last->release();
    }
    // Removes the first (or every) occurrence of `object`.
    void eraseObject(T object, bool removeAll = false)
    {
        if (!object)
            return;
        if (removeAll) {
            // Each occurrence holds its own reference, so an object listed twice is released
            // twice. erase() returns the following position, which is why the iterator advances
            // only when nothing was removed.
            for (auto it = _data.begin(); it != _data.end();) {
                if (*it == object) {
                    it = _data.erase(it);
                    object->release();
                } else {
                    ++it;
                }
            }
        } else {
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end()) {
                _data.erase(it);
                object->release();
            }
        }
    }
    iterator erase(iterator position)
    {
        // Read before erasing, as the erase shifts later elements into this slot. The position
        // must refer to an element, not end().
        T object = *position;
        iterator next = _data.erase(position);
        object->release();
        return next;
    }
    iterator erase(iterator first, iterator last)
    {
        // Keeps the pointers, since after the erase the range no longer holds them.
        std::vector<T> removed(first, last);
        iterator next = _data.erase(first, last);
        for (T object : removed)
            object->release();
        return next;
    }
    iterator erase(ssize_t index)
    {
        // An index out of range removes nothing and returns end().
        if (index < 0 || index >= size())
            return _data.end();
        return erase(_data.begin() + index);
    }
    void clear()
    {
        // Release after emptying, so destructors that look at this vector see it consistent.
        std::vector<T> old;
        old.swap(_data);
        for (T object : old)
            object->release();
    }
    void swap(T a, T b)
    {
        // Looks up the first occurrence of each and does nothing if either is absent. Both objects
        // stay in the list, so no count changes.
        ssize_t ia = getIndex(a), ib = getIndex(b);
        if (ia >= 0 && ib >= 0)
            std::swap(_data[static_cast<size_t>(ia)], _data[static_cast<size_t>(ib)]);
    }
    void swap(ssize_t a, ssize_t b)
    {
        if (a >= 0 && b >= 0 && a < size() && b < size())
            std::swap(_data[static_cast<size_t>(a)], _data[static_cast<size_t>(b)]);
    }
    void replace(ssize_t index, T object)
    {
        if (!object || index < 0 || index >= size())
            return;
        // Retaining first matters when the slot already holds this object: with a count of 1,
        // releasing first would destroy it.
        object->retain();
        T old = _data[static_cast<size_t>(index)];
        _data[static_cast<size_t>(index)] = object;
        old->release();
    }
    void reverse() { std::reverse(_data.begin(), _data.end()); }
    void shrinkToFit() { _data.shrink_to_fit(); }

private:
    void addRefForAll()
    {
        for (T object : _data)
            object->retain();
    }
    void swapData(Vector& other) { _data.swap(other._data); }

    // Holds no nulls, and each slot accounts for one retain(). Code that edits this directly has
    // to keep both true.
    std::vector<T> _data;
};

} // namespace cocos2d
