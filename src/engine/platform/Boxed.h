#pragma once

#include <string>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

namespace cocos2d {

// Boxed values: small reference-counted holders that can be stored in
// engine containers and dictionaries.

class __Bool : public Ref
{
public:
    explicit __Bool(bool v) : _value(v) {}
    static __Bool* create(bool v);
    bool getValue() const { return _value; }

private:
    bool _value;
};

class __Integer : public Ref
{
public:
    explicit __Integer(int v) : _value(v) {}
    static __Integer* create(int v);
    int getValue() const { return _value; }

private:
    int _value;
};

class __Float : public Ref
{
public:
    explicit __Float(float v) : _value(v) {}
    static __Float* create(float v);
    float getValue() const { return _value; }

private:
    float _value;
};

class __Double : public Ref
{
public:
    explicit __Double(double v) : _value(v) {}
    static __Double* create(double v);
    double getValue() const { return _value; }

private:
    double _value;
};

class __String : public Ref
{
public:
    __String() = default;
    explicit __String(const char* text) : _string(text ? text : "") {}
    explicit __String(const std::string& text) : _string(text) {}

    static __String* create(const std::string& text);
    // Formatted like printf; the result is autoreleased.
    static __String* createWithFormat(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    static __String* createWithData(const unsigned char* data, size_t length);
    // The file's bytes as text; null when it cannot be read.
    static __String* createWithContentsOfFile(const std::string& path);

    const char* getCString() const { return _string.c_str(); }
    const std::string& getString() const { return _string; }
    size_t length() const { return _string.size(); }
    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    bool boolValue() const;
    int compare(const char* text) const { return _string.compare(text ? text : ""); }
    void append(const std::string& text) { _string.append(text); }
    bool isEqual(const __String* other) const { return other && _string == other->_string; }

    std::string _string;
};

class __Array : public Ref
{
public:
    static __Array* create();
    // The capacity is a hint: beyond kMaxReservedCapacity nothing more is reserved up front.
    static __Array* createWithCapacity(ssize_t capacity);
    static __Array* createWithObject(Ref* object);
    // A copy holding the same objects (retained again).
    static __Array* createWithArray(__Array* otherArray);
    // The array of a property-list file: texts as __String, numbers as
    // __Integer or __Double, booleans as __Bool, arrays and dictionaries
    // nested; an empty array when the file does not read.
    static __Array* createWithContentsOfFile(const std::string& fileName);

    static constexpr ssize_t kMaxReservedCapacity = 1 << 16;

    ssize_t count() const { return data.size(); }
    ssize_t capacity() const { return data.capacity(); }
    Ref* getObjectAtIndex(ssize_t index) const { return index >= 0 && index < data.size() ? data.at(index) : nullptr; }
    Ref* getLastObject() const { return data.empty() ? nullptr : data.back(); }
    Ref* getRandomObject() const { return data.getRandomObject(); }
    // -1 when absent.
    ssize_t getIndexOfObject(Ref* object) const { return data.getIndex(object); }
    bool containsObject(Ref* object) const { return data.contains(object); }
    bool isEqualToArray(__Array* otherArray) const { return otherArray && data.equals(otherArray->data); }
    void addObject(Ref* object) { data.pushBack(object); }
    void addObjectsFromArray(__Array* otherArray);
    void insertObject(Ref* object, ssize_t index) { data.insert(index, object); }
    // With releaseObj false the array's reference is handed to the caller:
    // the object is not released.
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObj = true);
    void removeLastObject(bool releaseObj = true);
    void removeObjectsInArray(__Array* otherArray);
    void removeAllObjects() { data.clear(); }
    // Removal that may move the last object into the gap (order not kept).
    void fastRemoveObject(Ref* object);
    void fastRemoveObjectAtIndex(ssize_t index);
    void exchangeObject(Ref* object1, Ref* object2) { data.swap(object1, object2); }
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2) { data.swap(index1, index2); }
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObject = true);
    void reverseObjects() { data.reverse(); }
    void reduceMemoryFootprint() { data.shrinkToFit(); }

    Vector<Ref*> data;
};

// Engine objects under string or integer keys; values are retained. A
// dictionary holds keys of one kind: the first key used decides.
class __Dictionary : public Ref
{
public:
    static __Dictionary* create();

    unsigned int count() const;
    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, intptr_t key);
    // Null when absent.
    Ref* objectForKey(const std::string& key) const;
    Ref* objectForKey(intptr_t key) const;
    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(intptr_t key);
    void removeAllObjects();
    // The keys as boxed strings (__String) or integers (__Integer), autoreleased.
    __Array* allKeys() const;

private:
    Map<std::string, Ref*> _byName;
    Map<intptr_t, Ref*> _byNumber;
};

} // namespace cocos2d
