// Readers from Lua values into engine values: scalars, keyed tables, arrays,
// the font definition and the Value family.
#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "engine/base/Log.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaNumberRules.h"
#include "script/conversions/LuaTableAccess.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;
using namespace cocos2d::lua_number_rules;
using namespace cocos2d::lua_table_access;

namespace {

// ---- scalars ----

// The number at the index when it is a number or a numeric string.
bool numberAt(lua_State* L, int lo, double* number)
{
    // The stack check comes before lua_isnumber because an index past the top is not a valid
    // argument for the Lua type tests. lua_isnumber also accepts a string such as "12", which
    // lua_tonumber then converts.
    if (!L || !isOnStack(L, lo) || !lua_isnumber(L, lo))
        return false;
    *number = lua_tonumber(L, lo);
    return true;
}

// Shared body of the numeric readers: numberAt fetches the double and the rule brings it into the
// target's range. The output is written only on success, so a caller's default survives a false
// return.
template <typename T, typename Rule>
bool readScalar(lua_State* L, int lo, T* outValue, Rule rule)
{
    double number;
    if (!outValue || !numberAt(L, lo, &number))
        return false;
    *outValue = static_cast<T>(rule(number));
    return true;
}

// ---- keyed tables ----

template <size_t N>
bool readKeyedNumbers(lua_State* L, int lo, const char* const (&keys)[N], double (&numbers)[N])
{
    if (!L || !isTableAt(L, lo))
        return false;
    // numberField pushes the key before it reads, so a relative index such as -1 would then name
    // the key instead of the table.
    lo = absoluteIndex(L, lo);
    // Decided once for the whole table. With a metatable the slower read is kept, because a field
    // may come from __index.
    const bool raw = !hasMetatable(L, lo);
    // Absent keys read as 0 and do not fail the call: {x=3} read with kXY gives 3 and 0, and an
    // empty table gives zeros.
    for (size_t k = 0; k < N; ++k)
        numbers[k] = numberField(L, lo, keys[k], raw);
    return true;
}

// ---- arrays ----

// Calls take(entryIndex) with entry i pushed, for i = 1..length; pops each entry.
template <typename Take>
bool forEachEntry(lua_State* L, int lo, Take&& take)
{
    // False only for a null state or a non-table; an empty table succeeds without calling take.
    if (!L || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    // The length is the table's own and is taken once, before the loop, while the entries are read
    // through lua_gettable and so honour __index. Holes inside the length reach take as nil.
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        // The entry's index is absolute, so take may push while it works, but it must leave the
        // stack as it found it: the pop below removes whatever is on top.
        take(lua_gettop(L));
        lua_pop(L, 1);
    }
    return true;
}

// ---- Values ----

constexpr size_t kMaxValueDepth = 100;

void logLeftOut(const char* what)
{
    cocos2d::log("-----Lua value conversion: %s left out----", what);
}

// One conversion into Values: the tables on the path being read, the count
// of values read and the bytes of the strings made, so that neither a table
// holding itself nor tables or strings shared many times over make the walk
// run without end or hold far more than Lua does.
class ValueWalk
{
public:
    // Counts one value; false, and the conversion stopped, once it has
    // read its bound.
    bool take()
    {
        // Tested before counting, so exactly kMaxLuaValuesRead values are accepted and the next
        // one stops the walk.
        if (_read >= kMaxLuaValuesRead) {
            stop("the values past the first 1000000");
            return false;
        }
        ++_read;
        return true;
    }

    // Counts the bytes of a string or key about to be made; false, and the
    // conversion stopped, when they would go past the bound.
    bool takeBytes(size_t bytes)
    {
        // Compared against the remaining room instead of adding first, so a huge length cannot
        // wrap the sum. _bytes stays at or below the bound, which keeps the subtraction from
        // wrapping too. With 10 bytes left, a string of 10 passes and one of 11 stops the walk.
        if (bytes > kMaxLuaValueBytes - _bytes) {
            stop("the strings past the first 256 MiB");
            return false;
        }
        _bytes += bytes;
        return true;
    }

    bool stopped() const { return _stopped; }
    // Whether a bound left something out; a table met again inside itself
    // is left out without cutting the value.
    bool cut() const { return _cut; }

    // Puts the table at `index` on the path; false (the table left out) when
    // the path is too long or holds it already, or the stack has no room
    // for a walk (the key, the value, a copy of a number key).
    bool enter(lua_State* L, int index)
    {
        // The top table enters with an empty path, so 100 further levels fit below it and the path
        // holds at most 101 tables. This also keeps the linear search below short.
        if (_path.size() > kMaxValueDepth) {
            cutOff("tables nested deeper than 100");
            return false;
        }
        // The address serves as the table's identity. Only tables still open are on the path, so
        // one table held by two siblings is converted twice, while a table inside itself is
        // refused.
        const void* table = lua_topointer(L, index);
        if (std::find(_path.begin(), _path.end(), table) != _path.end()) {
            tell("a table met again inside itself");
            return false;
        }
        if (!lua_checkstack(L, 4)) {
            cutOff("tables past the room of the Lua stack");
            return false;
        }
        // Reached only when every check has passed, so a refused table is not on the path and must
        // not be followed by leave().
        _path.push_back(table);
        return true;
    }
    // Pairs with a successful enter(). The last table entered is the first to leave, which the
    // recursion in readValue guarantees.
    void leave() { _path.pop_back(); }

private:
    // Once a conversion.
    void tell(const char* what)
    {
        // Only the first reason is logged, so a table with thousands of refused entries does not
        // flood the log.
        if (!_told) {
            _told = true;
            logLeftOut(what);
        }
    }
    // Marks the result as incomplete but lets the walk go on: siblings of a table that is too deep
    // are still read.
    void cutOff(const char* what)
    {
        _cut = true;
        tell(what);
    }
    // Ends the whole conversion. The loops in walkPairs, readValueVector and
    // luavals_to_ccvaluevector test stopped() and unwind, keeping what was read so far.
    void stop(const char* what)
    {
        _stopped = true;
        cutOff(what);
    }

    // Addresses of the open tables, outermost first; they are compared and not dereferenced.
    std::vector<const void*> _path;
    size_t _read = 0;
    size_t _bytes = 0;
    bool _stopped = false;
    bool _cut = false;
    bool _told = false;
};

// Declared early because the recursion is mutual: readValue opens a nested table and hands it to
// the map or vector reader, which calls readValue for each entry.
bool readValue(lua_State* L, int index, Value* out, ValueWalk& walk);

// The pairs of the table at absolute index `lo`, which is on the path.
template <typename Store>
void walkPairs(lua_State* L, int lo, ValueWalk& walk, Store&& store)
{
    // A nil key makes lua_next start at the first pair. Each step pops the previous key and pushes
    // the next key and its value.
    lua_pushnil(L);
    while (lua_next(L, lo) != 0) {
        const int keyType = lua_type(L, -2);
        // Pairs with other key types, such as booleans or tables, are skipped before readValue, so
        // they do not count toward the bound.
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            Value value;
            // The value is read before the key's text is made, so a pair whose value is left out
            // costs no key string.
            if (readValue(L, lua_gettop(L), &value, walk)) {
                std::string key = textOf(L, -2);
                // When the key does not fit, the value already read is dropped with it and the
                // walk is stopped.
                if (walk.takeBytes(key.size()))
                    store(std::move(key), std::move(value));
            }
        }
        // Only the value goes; the key must stay on top for the next lua_next.
        lua_pop(L, 1);
        // Leaving early means lua_next will not consume the key, so it is popped here to keep the
        // stack balanced for the enclosing table.
        if (walk.stopped()) {
            lua_pop(L, 1); // the key
            return;
        }
    }
}

// Adds to whatever the map already holds. The number key 1 and the string key "1" both become "1",
// and the pair visited later wins; lua_next promises no order.
void readValueMap(lua_State* L, int lo, ValueMap* out, ValueWalk& walk)
{
    walkPairs(L, lo, walk, [out](std::string&& key, Value value) { (*out)[std::move(key)] = std::move(value); });
}

// Entries 1..length of the table at absolute index `lo`, which is on the path.
void readValueVector(lua_State* L, int lo, ValueVector* out, ValueWalk& walk)
{
    // Nil entries and values that readValue refuses are skipped, not stored as empty Values, so
    // later elements move up: a list of 5, a function and 7 gives two elements, 5 and 7.
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length && !walk.stopped(); ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        Value value;
        if (!lua_isnil(L, -1) && readValue(L, lua_gettop(L), &value, walk))
            out->push_back(std::move(value));
        lua_pop(L, 1);
    }
}

// Tells the caller, when it asks, whether a bound cut the conversion.
void tellCut(const ValueWalk& walk, bool* cut)
{
    if (cut)
        *cut = walk.cut();
}

// Runs read(absolute index) for the table at `lo` as the top of one
// conversion; false when it is not a table.
template <typename Read>
bool readTopTable(lua_State* L, int lo, bool* cut, Read&& read)
{
    // On false, cut is left untouched, so a caller must look at the return value first.
    if (!L || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    ValueWalk walk;
    // The top table takes a place on the path but is not counted by take(); only its entries are.
    // If the stack has no room the result is still true, with nothing read and the cut reported.
    if (walk.enter(L, lo)) {
        read(lo, walk);
        walk.leave();
    }
    tellCut(walk, cut);
    return true;
}

// atoi's reading (blanks, sign, leading digits) without its overflow: the
// result saturates at the int range.
int leadingInt(const std::string& text)
{
    // Text without leading digits gives 0: " -12abc" gives -12, "1.5" gives 1 and "abc" gives 0.
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    long long magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        magnitude = magnitude * 10 + (text[pos++] - '0');
        // Clamped after each digit, so the next step computes at most 2147483648 * 10 + 9, far
        // inside long long. The clamp is one above INT_MAX because the negative side reaches one
        // further.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    const long long value = negative ? -magnitude : magnitude;
    // "2147483648" becomes INT_MAX, while "-2147483648" is exactly INT_MIN and passes through the
    // cast.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Keys go through their text, so several can fall on one integer: 2 and 2.5 both become 2, and
// every key without leading digits becomes 0. The pair visited later replaces the earlier one.
void readValueMapIntKey(lua_State* L, int lo, ValueMapIntKey* out, ValueWalk& walk)
{
    walkPairs(L, lo, walk, [out](const std::string& key, Value value) { (*out)[leadingInt(key)] = std::move(value); });
}

// False when the value has no Value kind (nil, userdata, function, thread),
// or is a table the walk leaves out, or the conversion has read its bound.
bool readValue(lua_State* L, int index, Value* out, ValueWalk& walk)
{
    // Each call counts, even for a value that turns out to have no Value kind, so the bound limits
    // the work done and not only the results kept.
    if (!walk.take())
        return false;
    switch (lua_type(L, index)) {
    case LUA_TTABLE: {
        index = absoluteIndex(L, index);
        // Must come before the first push below, since enter() also reserves the stack slots this
        // level uses.
        if (!walk.enter(L, index))
            return false;
        // Entry 1 alone decides the shape. {10, 20, x=5} becomes a vector of two and x is not
        // read; {[2]="b"} becomes a map with the key "2"; an empty table becomes an empty map.
        const bool isArray = pushEntry(L, index, 1) != LUA_TNIL;
        lua_pop(L, 1);
        if (isArray) {
            ValueVector vector;
            readValueVector(L, index, &vector, walk);
            *out = Value(std::move(vector));
        } else {
            ValueMap map;
            readValueMap(L, index, &map, walk);
            *out = Value(std::move(map));
        }
        // Also reached when a bound stopped the walk inside this table: the partly filled
        // container is kept and true is returned, so the parent stores it.
        walk.leave();
        return true;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        // The length is known before any copy is made, so a string that does not fit is not
        // allocated. Passing the length to std::string keeps embedded zero bytes.
        if (!walk.takeBytes(length))
            return false;
        *out = Value(std::string(text, length));
        return true;
    }
    case LUA_TBOOLEAN:
        *out = Value(lua_toboolean(L, index) != 0);
        return true;
    // Whole numbers are stored as doubles too; no integer kind is chosen here.
    case LUA_TNUMBER:
        *out = Value(static_cast<double>(lua_tonumber(L, index)));
        return true;
    default:
        return false;
    }
}

}  // namespace

bool luaval_is_usertype(lua_State* L, int lo, const char* type, int allowAbsent)
{
    if (!L)
        return false;
    // tolua fills this with the details of a mismatch; only the yes or no is passed on.
    tolua_Error ignored;
    return tolua_isusertype(L, lo, type, allowAbsent, &ignored) != 0;
}

// ---- scalar readers ----

bool luaval_to_number(lua_State* L, int lo, double* outValue, const char*)
{
    return readScalar(L, lo, outValue, [](double n) { return n; });
}

bool luaval_to_int32(lua_State* L, int lo, int* outValue, const char*)
{
    // 3.9 gives 3, -3.9 gives -3 and 3000000000 gives INT32_MIN.
    return readScalar(L, lo, outValue, toInt32);
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char*)
{
    // Wraps instead of clamping: -1 gives 4294967295 and 4294967296 gives 0.
    return readScalar(L, lo, outValue, toUint32);
}

bool luaval_to_long(lua_State* L, int lo, long* outValue, const char*)
{
    return readScalar(L, lo, outValue, toInt32);
}

bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue, const char*)
{
    return readScalar(L, lo, outValue, toInt32);
}

bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue, const char*)
{
    // Keeps the low 16 bits: 65537 gives 1 and -1 gives 65535.
    return readScalar(L, lo, outValue, toUshort);
}

bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue, const char*)
{
    return readScalar(L, lo, outValue, toByte);
}

bool luaval_to_boolean(lua_State* L, int lo, bool* outValue, const char*)
{
    if (!L || !outValue || !isOnStack(L, lo))
        return false;
    // An explicit nil counts as false, but an argument missing from the stack was refused above.
    // Numbers and strings are refused and not judged by Lua truthiness.
    if (!lua_isboolean(L, lo) && !lua_isnil(L, lo))
        return false;
    *outValue = lua_toboolean(L, lo) != 0;
    return true;
}

bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char*)
{
    if (!L || !outValue || !isOnStack(L, lo))
        return false;
    switch (lua_type(L, lo)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        *outValue = textOf(L, lo);
        return true;
    // Nil is accepted as the empty string, whereas an absent argument fails and leaves the output
    // alone.
    case LUA_TNIL:
        outValue->clear();
        return true;
    default:
        return false;
    }
}

// ---- keyed-table readers ----

bool luaval_to_vec2(lua_State* L, int lo, Vec2* outValue, const char*)
{
    double n[2];
    if (!outValue || !readKeyedNumbers(L, lo, kXY, n))
        return false;
    *outValue = Vec2(toFloat(n[0]), toFloat(n[1]));
    return true;
}

bool luaval_to_vec3(lua_State* L, int lo, Vec3* outValue, const char*)
{
    double n[3];
    if (!outValue || !readKeyedNumbers(L, lo, kXYZ, n))
        return false;
    *outValue = Vec3(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]));
    return true;
}

bool luaval_to_vec4(lua_State* L, int lo, Vec4* outValue, const char*)
{
    double n[4];
    if (!outValue || !readKeyedNumbers(L, lo, kXYZW, n))
        return false;
    *outValue = Vec4(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]), toFloat(n[3]));
    return true;
}

bool luaval_to_quaternion(lua_State* L, int lo, Quaternion* outValue, const char*)
{
    double n[4];
    if (!outValue || !readKeyedNumbers(L, lo, kXYZW, n))
        return false;
    *outValue = Quaternion(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]), toFloat(n[3]));
    return true;
}

bool luaval_to_size(lua_State* L, int lo, Size* outValue, const char*)
{
    double n[2];
    if (!outValue || !readKeyedNumbers(L, lo, kSize, n))
        return false;
    *outValue = Size(toFloat(n[0]), toFloat(n[1]));
    return true;
}

bool luaval_to_rect(lua_State* L, int lo, Rect* outValue, const char*)
{
    double n[4];
    if (!outValue || !readKeyedNumbers(L, lo, kRect, n))
        return false;
    *outValue = Rect(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]), toFloat(n[3]));
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, Color3B* outValue, const char*)
{
    // Channels wrap to their low 8 bits and are not clamped: 256 becomes 0, 300 becomes 44 and -1
    // becomes 255.
    double n[3];
    if (!outValue || !readKeyedNumbers(L, lo, kRGB, n))
        return false;
    *outValue = Color3B(toByte(n[0]), toByte(n[1]), toByte(n[2]));
    return true;
}

bool luaval_to_color4b(lua_State* L, int lo, Color4B* outValue, const char*)
{
    // A missing "a" reads as 0, so a table with only r, g and b gives alpha 0.
    double n[4];
    if (!outValue || !readKeyedNumbers(L, lo, kRGBA, n))
        return false;
    *outValue = Color4B(toByte(n[0]), toByte(n[1]), toByte(n[2]), toByte(n[3]));
    return true;
}

bool luaval_to_color4f(lua_State* L, int lo, Color4F* outValue, const char*)
{
    double n[4];
    if (!outValue || !readKeyedNumbers(L, lo, kRGBA, n))
        return false;
    *outValue = Color4F(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]), toFloat(n[3]));
    return true;
}

bool luaval_to_blendfunc(lua_State* L, int lo, BlendFunc* outValue, const char*)
{
    double n[2];
    if (!outValue || !readKeyedNumbers(L, lo, kBlend, n))
        return false;
    // Unsigned 32-bit reading, so factors above the signed range keep their value.
    outValue->src = toUint32(n[0]);
    outValue->dst = toUint32(n[1]);
    return true;
}

bool luaval_to_affinetransform(lua_State* L, int lo, AffineTransform* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    static const char* const keys[] = {"a", "b", "c", "d", "tx", "ty"};
    // Parallel to keys: the position in one array must match the position in the other.
    float* const fields[] = {&outValue->a, &outValue->b, &outValue->c, &outValue->d, &outValue->tx, &outValue->ty};
    for (size_t k = 0; k < 6; ++k) {
        // Unlike the keyed readers above, an absent field fails the call. Fields are stored as
        // they are read, so if "c" is nil, a and b have already been replaced. A present value
        // that is not numeric is stored as 0.
        if (pushField(L, lo, keys[k]) == LUA_TNIL) {
            lua_pop(L, 1);
            return false;
        }
        *fields[k] = toFloat(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

// ---- array readers ----

bool luaval_to_mat4(lua_State* L, int lo, Mat4* outValue, const char*)
{
    // Exactly sixteen entries are required; a longer or shorter table is refused before anything
    // is read.
    if (!L || !outValue || !isTableAt(L, lo) || lua_objlen(L, lo) != 16)
        return false;
    lo = absoluteIndex(L, lo);
    // Gathered locally so that the matrix changes only after all sixteen reads are done. Entry 1
    // goes to m[0], and a non-numeric entry becomes 0.
    float entries[16];
    for (int i = 0; i < 16; ++i) {
        pushEntry(L, lo, i + 1);
        entries[i] = toFloat(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    std::copy(entries, entries + 16, outValue->m);
    return true;
}

bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* outValue, const char*)
{
    if (!outValue)
        return false;
    // A string held many times over is copied each time: the list is
    // refused once its copies would pass the bound of a Value conversion.
    std::vector<std::string> strings;
    size_t bytes = 0;
    bool tooLarge = false;
    const bool isTable = forEachEntry(L, lo, [&](int entry) {
        // forEachEntry has no early exit, so after the bound is passed the remaining entries are
        // simply ignored. Numbers count as strings here; other types are skipped.
        if (tooLarge || !lua_isstring(L, entry))
            return;
        std::string text = textOf(L, entry);
        tooLarge = text.size() > kMaxLuaValueBytes - bytes;
        if (tooLarge)
            return;
        bytes += text.size();
        strings.push_back(std::move(text));
    });
    if (tooLarge)
        logLeftOut("a list of strings past 256 MiB");
    if (!isTable || tooLarge)
        return false;
    // Appended after the caller's existing elements, and only once the whole list has been
    // accepted, so a refused list leaves the output unchanged.
    outValue->insert(outValue->end(), std::make_move_iterator(strings.begin()),
                     std::make_move_iterator(strings.end()));
    return true;
}

bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* outValue, const char*)
{
    // Appends to the output. Entries that are not numeric are skipped, so positions can shift: {1,
    // "x", "2"} adds 1 and 2.
    return outValue && forEachEntry(L, lo, [&](int entry) {
        if (lua_isnumber(L, entry))
            outValue->push_back(toFloat(lua_tonumber(L, entry)));
    });
}

bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* outValue, const char*)
{
    // Same skipping as the float list, with toInt32 on each number: {1.9, "7", true} adds 1 and 7.
    return outValue && forEachEntry(L, lo, [&](int entry) {
        if (lua_isnumber(L, entry))
            outValue->push_back(toInt32(lua_tonumber(L, entry)));
    });
}

bool luaval_to_array_of_vec2(lua_State* L, int lo, Vec2** points, int* numPoints, const char*)
{
    if (!L || !points || !numPoints || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    const size_t length = lua_objlen(L, lo);
    // Success without touching either output, so the caller must have set points and numPoints
    // beforehand.
    if (length == 0)
        return true;
    if (length > static_cast<size_t>(INT_MAX))
        return false;
    // Every entry is checked before the array is made: a sparse table can claim
    // a huge length with only a few entries.
    std::vector<Vec2> read;
    for (size_t i = 1; i <= length; ++i) {
        // A single entry that is not a table refuses the whole array, with both outputs untouched.
        const bool isTable = pushEntry(L, lo, static_cast<int>(i)) == LUA_TTABLE;
        Vec2 point;
        if (isTable)
            luaval_to_vec2(L, lua_gettop(L), &point);
        lua_pop(L, 1);
        if (!isTable)
            return false;
        read.push_back(point);
    }
    // The caller owns this array and must release it with delete[]. A failed allocation is
    // reported as false instead of an exception.
    Vec2* array = new (std::nothrow) Vec2[length];
    if (!array)
        return false;
    std::copy(read.begin(), read.end(), array);
    *points = array;
    *numPoints = static_cast<int>(length);
    return true;
}

// ---- font definition ----

bool luaval_to_fontdefinition(lua_State* L, int lo, FontDefinition* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    // Work starts from the caller's definition, so a field the table omits, such as
    // fontDimensions, keeps its old value. The shadow and stroke flags and the fill colour are
    // reset so that they depend on the table alone.
    FontDefinition font = *outValue;
    font._shadow._shadowEnabled = false;
    font._stroke._strokeEnabled = false;
    font._fontFillColor = Color3B::WHITE;

    // Runs read() with table[key] pushed when that value is not nil.
    auto ifPresent = [&](const char* key, auto&& read) {
        if (pushField(L, lo, key) != LUA_TNIL)
            read(lua_gettop(L));
        lua_pop(L, 1);
    };
    auto floatField = [&](const char* key, float* field) {
        ifPresent(key, [&](int v) { *field = toFloat(lua_tonumber(L, v)); });
    };

    // A missing name falls back to Arial, while a present value that is neither string nor number
    // clears the name.
    switch (pushField(L, lo, "fontName")) {
    case LUA_TNIL: font._fontName = "Arial"; break;
    case LUA_TSTRING:
    case LUA_TNUMBER: font._fontName = textOf(L, -1); break;
    default: font._fontName.clear(); break;
    }
    lua_pop(L, 1);

    font._fontSize = 32;
    // Only an absent size keeps 32; a present value that is not numeric reads as 0.
    ifPresent("fontSize", [&](int v) { font._fontSize = toInt32(lua_tonumber(L, v)); });
    font._alignment = static_cast<TextHAlignment>(toInt32(numberField(L, lo, "fontAlignmentH")));
    font._vertAlignment = static_cast<TextVAlignment>(toInt32(numberField(L, lo, "fontAlignmentV")));
    // The result is ignored on purpose of the default: a value that is not a table leaves the
    // white set above.
    ifPresent("fontFillColor", [&](int v) { luaval_to_color3b(L, v, &font._fontFillColor); });
    ifPresent("fontDimensions", [&](int v) { luaval_to_size(L, v, &font._dimensions); });

    FontShadow& shadow = font._shadow;
    ifPresent("shadowEnabled", [&](int v) { luaval_to_boolean(L, v, &shadow._shadowEnabled); });
    // The defaults go in after the flag is known and before the fields are read, so values from
    // the table override them.
    if (shadow._shadowEnabled) {
        shadow._shadowOffset = Size(5, 5);
        shadow._shadowBlur = 1.0f;
        shadow._shadowOpacity = 1.0f;
    }
    ifPresent("shadowOffset", [&](int v) { luaval_to_size(L, v, &shadow._shadowOffset); });
    floatField("shadowBlur", &shadow._shadowBlur);
    floatField("shadowOpacity", &shadow._shadowOpacity);

    FontStroke& stroke = font._stroke;
    ifPresent("strokeEnabled", [&](int v) { luaval_to_boolean(L, v, &stroke._strokeEnabled); });
    // Stroke colour and size are read only when the stroke is enabled, whereas the shadow fields
    // above are read either way.
    if (stroke._strokeEnabled) {
        stroke._strokeSize = 1.0f;
        stroke._strokeColor = Color3B::BLUE;
        ifPresent("strokeColor", [&](int v) { luaval_to_color3b(L, v, &stroke._strokeColor); });
        floatField("strokeSize", &stroke._strokeSize);
    }

    *outValue = std::move(font);
    return true;
}

// ---- Values ----

bool luaval_to_ccvalue(lua_State* L, int lo, Value* outValue, bool* cut)
{
    if (!L || !outValue)
        return false;
    ValueWalk walk;
    // An absent argument or a value with no Value kind leaves outValue unchanged, yet the call
    // still returns true.
    if (isOnStack(L, lo))
        readValue(L, lo, outValue, walk);
    tellCut(walk, cut);
    return true;
}

bool luaval_to_ccvalue(lua_State* L, int lo, Value* outValue, const char*)
{
    // The cast picks the overload taking bool*; a bare nullptr would fit the const char* overload
    // equally well and not compile.
    return luaval_to_ccvalue(L, lo, outValue, static_cast<bool*>(nullptr));
}

bool luaval_to_ccvaluemap(lua_State* L, int lo, ValueMap* outValue, bool* cut)
{
    // Pairs are merged into the caller's map: equal keys are replaced and other entries stay.
    return outValue &&
           readTopTable(L, lo, cut, [&](int table, ValueWalk& walk) { readValueMap(L, table, outValue, walk); });
}

bool luaval_to_ccvaluemap(lua_State* L, int lo, ValueMap* outValue, const char*)
{
    return luaval_to_ccvaluemap(L, lo, outValue, static_cast<bool*>(nullptr));
}

bool luaval_to_ccvaluemapintkey(lua_State* L, int lo, ValueMapIntKey* outValue, bool* cut)
{
    return outValue && readTopTable(L, lo, cut, [&](int table, ValueWalk& walk) {
               readValueMapIntKey(L, table, outValue, walk);
           });
}

bool luaval_to_ccvaluemapintkey(lua_State* L, int lo, ValueMapIntKey* outValue, const char*)
{
    return luaval_to_ccvaluemapintkey(L, lo, outValue, static_cast<bool*>(nullptr));
}

bool luaval_to_ccvaluevector(lua_State* L, int lo, ValueVector* outValue, bool* cut)
{
    // Elements are appended, so a caller that wants only the table's content passes an empty
    // vector.
    return outValue &&
           readTopTable(L, lo, cut, [&](int table, ValueWalk& walk) { readValueVector(L, table, outValue, walk); });
}

bool luaval_to_ccvaluevector(lua_State* L, int lo, ValueVector* outValue, const char*)
{
    return luaval_to_ccvaluevector(L, lo, outValue, static_cast<bool*>(nullptr));
}

bool luavals_to_ccvaluevector(lua_State* L, int argc, ValueVector* outValue, bool* cut)
{
    if (!L || !outValue || argc <= 0)
        return false;
    // Arguments are read from slot 2, leaving out slot 1, and the end is clamped to the real top:
    // argc 3 reads slots 2 to 4, or 2 to 3 when only three values are on the stack.
    const int last = std::min(argc + 1, lua_gettop(L));
    // One walk serves all arguments, so they share the value and byte bounds and a single log
    // message.
    ValueWalk walk;
    for (int i = 2; i <= last && !walk.stopped(); ++i) {
        Value value;
        // Nil and other unsupported arguments are dropped, so the vector may be shorter than argc.
        if (readValue(L, i, &value, walk))
            outValue->push_back(std::move(value));
    }
    tellCut(walk, cut);
    return true;
}

bool luavals_to_ccvaluevector(lua_State* L, int argc, ValueVector* outValue, const char*)
{
    return luavals_to_ccvaluevector(L, argc, outValue, static_cast<bool*>(nullptr));
}
