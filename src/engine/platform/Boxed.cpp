/*
 * Builds the boxed values and runs their less simple operations on top of the engine's own
 * containers. The create functions go through one helper that hands out autoreleased objects, so a
 * box lives on only if it is retained or stored. Property-list arrays are read by FileUtils as
 * plain values, then turned into boxes by two functions that call each other for nested data.
 * Arrays can pass their reference to the caller on removal, and dictionaries keep two maps, of
 * which only one may hold entries at a time.
 */
#include "engine/platform/Boxed.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/base/Data.h"
#include "engine/base/StringUtils.h"
#include "engine/base/Value.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

namespace {
template <class T, class... Args>
T* makeAutoreleased(Args&&... args)
{
    // The nothrow form gives null when memory runs out, so the create functions can return null
    // and their callers check for it.
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (object)
        object->autorelease();
    return object;
}
} // namespace

__Bool* __Bool::create(bool v) { return makeAutoreleased<__Bool>(v); }
__Integer* __Integer::create(int v) { return makeAutoreleased<__Integer>(v); }
__Float* __Float::create(float v) { return makeAutoreleased<__Float>(v); }
__Double* __Double::create(double v) { return makeAutoreleased<__Double>(v); }
__String* __String::create(const std::string& text) { return makeAutoreleased<__String>(text); }

__String* __String::createWithFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is complete before it is boxed and is not formatted again, so a percent sign that
    // came in through an argument stays as it is.
    std::string text = StringUtils::formatv(format, args);
    va_end(args);
    return create(text);
}

__String* __String::createWithContentsOfFile(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    // The check comes first so that a missing file gives null without the log line a failed read
    // may write.
    if (path.empty() || !files->isFileExist(path))
        return nullptr;
    const Data data = files->getDataFromFile(path);
    return createWithData(data.getBytes(), static_cast<size_t>(data.getSize()));
}

__String* __String::createWithData(const unsigned char* data, size_t length)
{
    // Null data gives an empty string whatever the length says. Otherwise exactly that many bytes
    // are taken, zero bytes included, so length() may exceed what a reader of getCString() sees.
    if (!data)
        return create(std::string());
    return create(std::string(reinterpret_cast<const char*>(data), length));
}

// The number conversions read the leading number and ignore the rest: "12px" gives 12, and text
// that starts with no number gives 0.
int __String::intValue() const { return std::atoi(_string.c_str()); }
unsigned int __String::uintValue() const { return static_cast<unsigned int>(std::strtoul(_string.c_str(), nullptr, 10)); }
float __String::floatValue() const { return static_cast<float>(std::atof(_string.c_str())); }
double __String::doubleValue() const { return std::atof(_string.c_str()); }

bool __String::boolValue() const
{
    // Just these three texts are false, compared exactly: "0.0", "False" and " " are all true.
    return !(_string.empty() || _string == "0" || _string == "false");
}

__Array* __Array::create() { return makeAutoreleased<__Array>(); }

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    __Array* array = makeAutoreleased<__Array>();
    // A capacity of 100 reserves 100 places, one of 1000000 reserves 65536, and the array grows
    // from there as objects arrive.
    if (array)
        array->data.reserve(std::min(capacity, kMaxReservedCapacity));
    return array;
}

__Array* __Array::createWithObject(Ref* object)
{
    __Array* array = create();
    if (array)
        array->addObject(object);
    return array;
}

__Array* __Array::createWithArray(__Array* otherArray)
{
    // A null source gives an empty array, not null.
    __Array* array = create();
    if (array && otherArray)
        array->data = otherArray->data;
    return array;
}

namespace {

// Declared ahead because boxVector and boxValue call each other, one level deeper for each nested
// array or dictionary.
Ref* boxValue(const Value& value);

__Array* boxVector(const ValueVector& values)
{
    __Array* array = __Array::create();
    for (const Value& value : values)
        array->addObject(boxValue(value));
    return array;
}

Ref* boxValue(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::BOOLEAN:
        return __Bool::create(value.asBool());
    case Value::Type::INTEGER:
    // There is no unsigned box, so both kinds of integer come out as __Integer.
    case Value::Type::UNSIGNED:
        return __Integer::create(value.asInt());
    case Value::Type::FLOAT:
    // Floats are widened, so a reader of boxed data has __Double to expect here, not __Float.
    case Value::Type::DOUBLE:
        return __Double::create(value.asDouble());
    case Value::Type::VECTOR:
        return boxVector(value.asValueVector());
    case Value::Type::MAP: {
        __Dictionary* dictionary = __Dictionary::create();
        // The keys are strings, which makes the result a string-keyed dictionary at every level.
        for (const auto& entry : value.asValueMap())
            dictionary->setObject(boxValue(entry.second), entry.first);
        return dictionary;
    }
    // Whatever has no case above is boxed as its text.
    default:
        return __String::create(value.asString());
    }
}

} // namespace

__Array* __Array::createWithContentsOfFile(const std::string& fileName)
{
    return boxVector(FileUtils::getInstance()->getValueVectorFromFile(fileName));
}

void __Array::addObjectsFromArray(__Array* otherArray)
{
    if (otherArray)
        data.pushBack(otherArray->data);
}

void __Array::removeObject(Ref* object, bool releaseObj)
{
    // Erasing drops the array's reference. One taken beforehand balances that, so the object
    // outlives the removal and the caller owes the release. It is taken only if the object is
    // present, or it would leak.
    if (!releaseObj && data.contains(object))
        object->retain();
    data.eraseObject(object);
}

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObj)
{
    if (!releaseObj && index >= 0 && index < data.size())
        data.at(index)->retain();
    data.erase(index);
}

void __Array::removeLastObject(bool releaseObj)
{
    if (!releaseObj && !data.empty())
        data.back()->retain();
    data.popBack();
}

void __Array::removeObjectsInArray(__Array* otherArray)
{
    if (!otherArray)
        return;
    // The pointers are copied first because otherArray may be this very array, and erasing would
    // then change the list being walked.
    const std::vector<Ref*> doomed = otherArray->data.data();
    for (Ref* object : doomed)
        data.eraseObject(object);
}

void __Array::fastRemoveObjectAtIndex(ssize_t index)
{
    const ssize_t last = data.size() - 1;
    // In an empty array last is -1, so no index passes this check.
    if (index < 0 || index > last)
        return;
    // With four objects, removing index 1 puts the object from index 3 in its place and leaves
    // three; nothing else moves.
    data.swap(index, last);
    data.popBack();
}

void __Array::fastRemoveObject(Ref* object)
{
    // An absent object has index -1, which the call ignores.
    fastRemoveObjectAtIndex(data.getIndex(object));
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObject)
{
    // The extra retain keeps the replaced object alive for the caller, and is taken only when
    // there is a replacement and the index is in range.
    if (!releaseObject && object && index >= 0 && index < data.size())
        data.at(index)->retain();
    data.replace(index, object);
}

__Dictionary* __Dictionary::create() { return makeAutoreleased<__Dictionary>(); }

unsigned int __Dictionary::count() const
{
    // One of the maps is empty, so the sum is the size of the one in use.
    return static_cast<unsigned int>(_byName.size() + _byNumber.size());
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    // A null object or a key of the other kind is dropped silently. Once the dictionary has been
    // emptied, either kind can be used again.
    if (object && _byNumber.empty())
        _byName.insert(key, object);
}

void __Dictionary::setObject(Ref* object, intptr_t key)
{
    if (object && _byName.empty())
        _byNumber.insert(key, object);
}

Ref* __Dictionary::objectForKey(const std::string& key) const { return _byName.at(key); }
Ref* __Dictionary::objectForKey(intptr_t key) const { return _byNumber.at(key); }
void __Dictionary::removeObjectForKey(const std::string& key) { _byName.erase(key); }
void __Dictionary::removeObjectForKey(intptr_t key) { _byNumber.erase(key); }

void __Dictionary::removeAllObjects()
{
    _byName.clear();
    _byNumber.clear();
}

__Array* __Dictionary::allKeys() const
{
    // Only one of the two loops below finds keys, so count() is the exact room needed.
    __Array* keys = __Array::createWithCapacity(count());
    for (const std::string& key : _byName.keys())
        keys->addObject(__String::create(key));
    for (intptr_t key : _byNumber.keys())
        keys->addObject(__Integer::create(static_cast<int>(key)));
    return keys;
}

} // namespace cocos2d
