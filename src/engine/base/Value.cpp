/*
 * Implements a tagged value whose type tag says which union field is live. Scalars sit in the
 * union itself, while text and containers are heap objects that the value owns and deletes. Copies
 * are deep and are built in a temporary that is then moved in; moves hand over the pointer and
 * leave the source null. Conversions read through the tag and fall back to zero, false or an empty
 * result when a kind has no sensible answer. The non-const container accessors are different: they
 * change the value's kind when it does not match.
 */
#include "engine/base/Value.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace cocos2d {

const Value Value::Null;

namespace {
// The const accessors return references, so on a kind mismatch they need an object that outlives
// the call. These shared empty containers are it.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;
const ValueMapIntKey kEmptyIntKeyMap;

// Shortest text that reads back as the same number.
template <class T>
std::string numberText(T v)
{
    // Tries more digits until the text parses back to the same value: 0.1f stops at 6 digits as
    // "0.1", while 16777216.0f needs 8. Seventeen digits are enough for any double. NaN never
    // compares equal, so its loop runs to the end and the last text is returned.
    char buf[64];
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (static_cast<T>(std::strtod(buf, nullptr)) == v)
            break;
    }
    return buf;
}
} // namespace

Value::Value() : _type(Type::NONE) { _field.doubleVal = 0; }
Value::Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
Value::Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
Value::Value(unsigned int v) : _type(Type::UNSIGNED) { _field.unsignedVal = v; }
Value::Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
// A null pointer is stored as empty text, not as a null value, so isNull() is false for it.
Value::Value(const char* v) : _type(Type::STRING) { _field.strVal = new std::string(v ? v : ""); }
Value::Value(const std::string& v) : _type(Type::STRING) { _field.strVal = new std::string(v); }
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(v); }
Value::Value(ValueVector&& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(std::move(v)); }
Value::Value(const ValueMap& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(std::move(v)); }
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) { _field.intKeyMapVal = new ValueMapIntKey(v); }
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP)
{
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

// The tag must be NONE before copyFrom, because its final move assignment clears this object and
// would otherwise delete through an unset pointer.
Value::Value(const Value& other) : _type(Type::NONE)
{
    copyFrom(other);
}

Value::Value(Value&& other) noexcept : _field(other._field), _type(other._type)
{
    // The heap object now belongs to this value. Without resetting the tag, both destructors would
    // delete it.
    other._type = Type::NONE;
    other._field.doubleVal = 0;
}

Value::~Value()
{
    clear();
}

void Value::clear()
{
    // Only these four kinds own heap memory. The tag goes back to NONE afterwards, so a second
    // clear() deletes nothing.
    switch (_type) {
    case Type::STRING: delete _field.strVal; break;
    case Type::VECTOR: delete _field.vectorVal; break;
    case Type::MAP: delete _field.mapVal; break;
    case Type::INT_KEY_MAP: delete _field.intKeyMapVal; break;
    default: break;
    }
    _type = Type::NONE;
    _field.doubleVal = 0;
}

void Value::reset(Type type)
{
    // A value already of this kind keeps its contents, which lets asValueVector() be called
    // repeatedly to append. Any other kind loses its old contents and starts empty.
    if (_type == type)
        return;
    clear();
    _type = type;
    switch (type) {
    case Type::STRING: _field.strVal = new std::string(); break;
    case Type::VECTOR: _field.vectorVal = new ValueVector(); break;
    case Type::MAP: _field.mapVal = new ValueMap(); break;
    case Type::INT_KEY_MAP: _field.intKeyMapVal = new ValueMapIntKey(); break;
    default: break;
    }
}

void Value::copyFrom(const Value& other)
{
    if (this == &other)
        return;
    // Copy first: `other` may live inside this value's own container.
    Value copy;
    // The container copy constructors copy each nested Value through copyFrom again, so the result
    // shares nothing with the source. In v = v.asValueVector()[0], the element is duplicated here
    // before the move below deletes the vector holding it.
    copy._type = other._type;
    switch (other._type) {
    case Type::STRING: copy._field.strVal = new std::string(*other._field.strVal); break;
    case Type::VECTOR: copy._field.vectorVal = new ValueVector(*other._field.vectorVal); break;
    case Type::MAP: copy._field.mapVal = new ValueMap(*other._field.mapVal); break;
    case Type::INT_KEY_MAP: copy._field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal); break;
    default: copy._field = other._field; break;
    }
    *this = std::move(copy);
}

Value& Value::operator=(const Value& other)
{
    copyFrom(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // The old contents must go first, as the next line overwrites the pointer needed to delete
        // them.
        clear();
        _field = other._field;
        _type = other._type;
        other._type = Type::NONE;
        other._field.doubleVal = 0;
    }
    return *this;
}

// These overloads build a complete temporary and move it in. The argument is therefore read before
// the old contents are deleted, so a value can be assigned its own container.
Value& Value::operator=(unsigned char v) { return *this = Value(v); }
Value& Value::operator=(int v) { return *this = Value(v); }
Value& Value::operator=(unsigned int v) { return *this = Value(v); }
Value& Value::operator=(float v) { return *this = Value(v); }
Value& Value::operator=(double v) { return *this = Value(v); }
Value& Value::operator=(bool v) { return *this = Value(v); }
Value& Value::operator=(const char* v) { return *this = Value(v); }
Value& Value::operator=(const std::string& v) { return *this = Value(v); }
Value& Value::operator=(const ValueVector& v) { return *this = Value(v); }
Value& Value::operator=(const ValueMap& v) { return *this = Value(v); }
Value& Value::operator=(const ValueMapIntKey& v) { return *this = Value(v); }

bool Value::operator==(const Value& o) const
{
    // Kinds are not converted for comparison: an INTEGER 1 differs from a DOUBLE 1.0 and from a
    // BYTE 1.
    if (_type != o._type)
        return false;
    switch (_type) {
    case Type::NONE: return true;
    case Type::BYTE: return _field.byteVal == o._field.byteVal;
    case Type::INTEGER: return _field.intVal == o._field.intVal;
    case Type::UNSIGNED: return _field.unsignedVal == o._field.unsignedVal;
    case Type::FLOAT: return _field.floatVal == o._field.floatVal;
    case Type::DOUBLE: return _field.doubleVal == o._field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal == o._field.boolVal;
    // Owned kinds compare what the pointers refer to. Containers compare element by element
    // through this operator, and the order inside a map does not matter.
    case Type::STRING: return *_field.strVal == *o._field.strVal;
    case Type::VECTOR: return *_field.vectorVal == *o._field.vectorVal;
    case Type::MAP: return *_field.mapVal == *o._field.mapVal;
    case Type::INT_KEY_MAP: return *_field.intKeyMapVal == *o._field.intKeyMapVal;
    }
    return false;
}

double Value::asDouble() const
{
    switch (_type) {
    case Type::BYTE: return _field.byteVal;
    case Type::INTEGER: return _field.intVal;
    case Type::UNSIGNED: return _field.unsignedVal;
    case Type::FLOAT: return _field.floatVal;
    case Type::DOUBLE: return _field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal ? 1.0 : 0.0;
    // Parses the leading number and ignores what follows: "12px" gives 12, and text without a
    // number gives 0.
    case Type::STRING: return std::strtod(_field.strVal->c_str(), nullptr);
    default: return 0.0;
    }
}

int Value::asInt() const
{
    switch (_type) {
    case Type::INTEGER: return _field.intVal;
    // Keeps the bit pattern instead of checking the range, so 4294967295 becomes -1.
    case Type::UNSIGNED: return static_cast<int>(_field.unsignedVal);
    case Type::STRING: return std::atoi(_field.strVal->c_str());
    default: {
        double d = asDouble();
        // Converting an out-of-range double to int is undefined, so such values give 0. The
        // condition is negated so that NaN, which fails both comparisons, is caught too. Within
        // range the cast truncates towards zero: -3.9 becomes -3.
        if (!(d >= -2147483648.0 && d <= 2147483647.0))
            return 0;
        return static_cast<int>(d);
    }
    }
}

unsigned int Value::asUnsignedInt() const
{
    switch (_type) {
    case Type::UNSIGNED: return _field.unsignedVal;
    // A negative integer wraps, so -1 becomes 4294967295, whereas a negative float or double fails
    // the range check below and gives 0.
    case Type::INTEGER: return static_cast<unsigned int>(_field.intVal);
    case Type::STRING: return static_cast<unsigned int>(std::strtoul(_field.strVal->c_str(), nullptr, 10));
    default: {
        double d = asDouble();
        if (!(d >= 0.0 && d <= 4294967295.0))
            return 0;
        return static_cast<unsigned int>(d);
    }
    }
}

unsigned char Value::asByte() const
{
    // Keeps the low eight bits of the integer: 300 becomes 44.
    return static_cast<unsigned char>(asInt());
}

float Value::asFloat() const
{
    return static_cast<float>(asDouble());
}

bool Value::asBool() const
{
    switch (_type) {
    case Type::BOOLEAN: return _field.boolVal;
    // Text is compared as written, not parsed: "0.0" and "False" are both true, although the first
    // converts to the number 0.
    case Type::STRING: return !(*_field.strVal == "0" || *_field.strVal == "false" || _field.strVal->empty());
    case Type::NONE:
    case Type::VECTOR:
    case Type::MAP:
    case Type::INT_KEY_MAP: return false;
    default: return asDouble() != 0.0;
    }
}

std::string Value::asString() const
{
    switch (_type) {
    case Type::STRING: return *_field.strVal;
    case Type::BYTE: return std::to_string(_field.byteVal);
    case Type::INTEGER: return std::to_string(_field.intVal);
    case Type::UNSIGNED: return std::to_string(_field.unsignedVal);
    case Type::FLOAT: return numberText(_field.floatVal);
    case Type::DOUBLE: return numberText(_field.doubleVal);
    case Type::BOOLEAN: return _field.boolVal ? "true" : "false";
    // Null and the containers have no text form here; getDescription() prints those.
    default: return std::string();
    }
}

ValueVector& Value::asValueVector()
{
    // On another kind this discards the stored value: calling it on an INTEGER 5 leaves an empty
    // vector. Use the const form to look without changing anything.
    reset(Type::VECTOR);
    return *_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    return _type == Type::VECTOR ? *_field.vectorVal : kEmptyVector;
}

ValueMap& Value::asValueMap()
{
    reset(Type::MAP);
    return *_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    return _type == Type::MAP ? *_field.mapVal : kEmptyMap;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    reset(Type::INT_KEY_MAP);
    return *_field.intKeyMapVal;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : kEmptyIntKeyMap;
}

std::string Value::getDescription() const
{
    // Containers recurse into their elements and other kinds use asString(). A vector of 1 and "a"
    // prints as [1, a], and a map from a to 1 as {a: 1; }. Map entries come in the hash table's
    // order, so the text is not a stable key.
    std::ostringstream out;
    switch (_type) {
    case Type::NONE: out << "<null>"; break;
    case Type::VECTOR:
        out << "[";
        for (size_t i = 0; i < _field.vectorVal->size(); ++i)
            out << (i ? ", " : "") << (*_field.vectorVal)[i].getDescription();
        out << "]";
        break;
    case Type::MAP:
        out << "{";
        for (const auto& kv : *_field.mapVal)
            out << kv.first << ": " << kv.second.getDescription() << "; ";
        out << "}";
        break;
    case Type::INT_KEY_MAP:
        out << "{";
        for (const auto& kv : *_field.intKeyMapVal)
            out << kv.first << ": " << kv.second.getDescription() << "; ";
        out << "}";
        break;
    default: out << asString(); break;
    }
    return out.str();
}

} // namespace cocos2d
