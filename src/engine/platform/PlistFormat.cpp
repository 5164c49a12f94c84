/*
 * Reads and writes XML property lists held in memory. Reader is a recursive parser that moves one
 * cursor forward through the text: parseDictionary() and parseArray() have it build a Value tree,
 * while countMemberEntries() runs the same code with null outputs to check and count. A failure at
 * some level is passed up as false and the cursor is not rewound, so a Reader serves a single
 * parse. The write functions go the other way, walking a Value tree recursively into a string
 * stream between a fixed header and the closing plist tag.
 */
#include "engine/platform/PlistFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace cocos2d {
namespace plist {

namespace {

// Deepest nesting level accepted, the root value being level 0. Nested containers make
// parseValueBody() recurse, so without a limit deeply nested text could exhaust the stack.
constexpr int kMaxDepth = 128;

// Borrows the text, which must outlive the Reader. No terminating zero is needed, because the
// cursor is tested against _end before it is read. A parsing method that succeeds leaves the
// cursor just past what it accepted; after a failure the position means nothing and the parse must
// be given up.
class Reader
{
public:
    Reader(const char* text, size_t length) : _p(text), _end(text + length) {}

    // Moves to the first value inside <plist> (or the first element).
    bool parseRoot(Value* out)
    {
        std::string name;
        bool selfClosing = false;
        return openRoot(&name, &selfClosing) && parseValueBody(name, selfClosing, out, 0);
    }

    // The entries of the root dictionary's member `wanted` (a dictionary or an
    // array; 0 when absent or of another type), the whole text checked and
    // nothing built; -1 when the text is no dictionary.
    long countMemberEntries(const std::string& wanted)
    {
        std::string name;
        bool selfClosing = false;
        if (!openRoot(&name, &selfClosing) || name != "dict")
            return -1;
        long found = 0;
        size_t entries = 0;
        if (selfClosing)
            return found;
        while (true) {
            std::string key, tag;
            bool last = false;
            if (!readDictKey(&key, &tag, &selfClosing, &last))
                return -1;
            if (last)
                return found;
            // A container that closes itself has no body to count and keeps the 0 set below.
            const bool counted = key == wanted && !selfClosing && (tag == "dict" || tag == "array");
            entries = 0;
            // Level 1 is what parseDictBody() gives the root's members too, so counting and
            // building refuse the same nesting depth.
            if (!parseValueBody(tag, selfClosing, nullptr, 1, counted ? &entries : nullptr))
                return -1;
            // A repeated key replaces the earlier count, just as it replaces the earlier value in
            // parseDictBody(): arrays of 3 and then 5 entries give 5, and a string under the same
            // key after them gives 0.
            if (key == wanted)
                found = static_cast<long>(entries);
        }
    }

private:
    bool openRoot(std::string* name, bool* selfClosing)
    {
        // A plist tag is only a wrapper and is stepped over; the first tag with another name is
        // the root. A closing tag yields an empty name in readOpenTag() and is refused there.
        // Parsing ends with the root value, so the closing plist tag is not required.
        while (true) {
            skipMisc();
            if (_p >= _end || *_p != '<')
                return false;
            if (!readOpenTag(name, selfClosing))
                return false;
            if (*name != "plist")
                return true;
            if (*selfClosing)
                return false;
            // the value follows
        }
    }

    void skipSpace()
    {
        while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\r' || *_p == '\n'))
            ++_p;
    }

    bool startsWith(const char* s) const
    {
        size_t n = std::char_traits<char>::length(s);
        // The length test comes first, so the comparison cannot run past _end.
        return static_cast<size_t>(_end - _p) >= n && std::equal(s, s + n, _p);
    }

    // Without a match the cursor stops at _end. skipMisc() has no result to report that with, but
    // the tag read that follows it finds no text left and fails.
    bool skipPast(const char* marker)
    {
        size_t n = std::char_traits<char>::length(marker);
        while (_p < _end) {
            if (startsWith(marker)) {
                _p += n;
                return true;
            }
            ++_p;
        }
        return false;
    }

    // Skips white space, declarations, doctypes and comments.
    void skipMisc()
    {
        // Comments are tested before the general declaration case because they may contain '>': a
        // comment holding "a > b" would otherwise end in its middle.
        while (true) {
            skipSpace();
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return;
            } else if (startsWith("<!")) {
                if (!skipPast(">"))
                    return;
            } else {
                return;
            }
        }
    }

    bool readOpenTag(std::string* name, bool* selfClosing)
    {
        if (_p >= _end || *_p != '<')
            return false;
        ++_p;
        // The name ends at white space, '/' or '>'. Attributes are then skipped unread, and the
        // character just before '>' tells whether the tag closes itself, with or without a space
        // before the slash.
        const char* start = _p;
        while (_p < _end && *_p != '>' && *_p != '/' && *_p != ' ' && *_p != '\t' && *_p != '\r' && *_p != '\n')
            ++_p;
        name->assign(start, static_cast<size_t>(_p - start));
        while (_p < _end && *_p != '>')
            ++_p;
        if (_p >= _end)
            return false;
        *selfClosing = _p[-1] == '/';
        ++_p;
        return !name->empty();
    }

    bool readCloseTag(const std::string& name)
    {
        // Comments may stand between a value's text and its closing tag, but more text after such
        // a comment makes the value malformed.
        skipMisc();
        if (!startsWith("</") || static_cast<size_t>(_end - _p) < 2 + name.size() ||
            !std::equal(name.begin(), name.end(), _p + 2))
            return false;
        _p += 2 + name.size();
        // Only white space may follow the name, so a longer name that merely begins with the
        // wanted one is refused.
        skipSpace();
        if (_p >= _end || *_p != '>')
            return false;
        ++_p;
        return true;
    }

    // Takes what stands between '&' and ';'. An unknown name, or a number that is zero, negative
    // or above 0x10FFFF, adds nothing and does not fail the parse.
    static void appendEntity(const std::string& entity, std::string* out)
    {
        if (entity == "lt") *out += '<';
        else if (entity == "gt") *out += '>';
        else if (entity == "amp") *out += '&';
        else if (entity == "quot") *out += '"';
        else if (entity == "apos") *out += '\'';
        else if (!entity.empty() && entity[0] == '#') {
            long code = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                            ? std::strtol(entity.c_str() + 2, nullptr, 16)
                            : std::strtol(entity.c_str() + 1, nullptr, 10);
            if (code <= 0 || code > 0x10FFFF) return;
            // Encodes the code point as one to four bytes of UTF-8. For example 233 (0xE9) is
            // below 0x800 and gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            unsigned long c = static_cast<unsigned long>(code);
            if (c < 0x80) { *out += static_cast<char>(c); }
            else if (c < 0x800) { *out += static_cast<char>(0xC0 | (c >> 6)); *out += static_cast<char>(0x80 | (c & 0x3F)); }
            else if (c < 0x10000) { *out += static_cast<char>(0xE0 | (c >> 12)); *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); *out += static_cast<char>(0x80 | (c & 0x3F)); }
            else { *out += static_cast<char>(0xF0 | (c >> 18)); *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F)); *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); *out += static_cast<char>(0x80 | (c & 0x3F)); }
        }
    }

    // Text up to the next '<', with entities decoded.
    bool readText(std::string* out)
    {
        out->clear();
        while (_p < _end && *_p != '<') {
            if (*_p == '&') {
                const char* semi = std::find(_p, _end, ';');
                if (semi == _end)
                    return false;
                appendEntity(std::string(_p + 1, semi), out);
                _p = semi + 1;
            } else {
                const char* run = _p;
                while (_p < _end && *_p != '<' && *_p != '&')
                    ++_p;
                out->append(run, static_cast<size_t>(_p - run));
            }
        }
        // Reaching the end of the text is a failure, since a closing tag must still follow.
        return _p < _end;
    }

    // One value whose open tag was read. With `out` null it is checked and
    // skipped, nothing built; `entries`, when given, counts a container's.
    bool parseValueBody(const std::string& name, bool selfClosing, Value* out, int depth, size_t* entries = nullptr)
    {
        if (depth > kMaxDepth)
            return false;
        // Both the self-closing form and an open and close pair are accepted.
        if (name == "true" || name == "false") {
            if (out)
                *out = Value(name == "true");
            return selfClosing || readCloseTag(name);
        }
        if (name == "dict") {
            ValueMap map;
            // Passing null down is what keeps the nested levels from building anything; the local
            // map then stays empty.
            if (!selfClosing && !parseDictBody(out ? &map : nullptr, depth, entries))
                return false;
            if (out)
                *out = Value(std::move(map));
            return true;
        }
        if (name == "array") {
            ValueVector array;
            if (!selfClosing && !parseArrayBody(out ? &array : nullptr, depth, entries))
                return false;
            if (out)
                *out = Value(std::move(array));
            return true;
        }
        // The remaining types are plain text. A self-closing one has empty text, which makes an
        // empty string or the number 0. An unknown tag is refused only after its text has been
        // read.
        std::string text;
        if (!selfClosing && (!readText(&text) || !readCloseTag(name)))
            return false;
        // Dates and data become ordinary strings, so writing them back produces string elements.
        if (name == "string" || name == "date" || name == "data") {
            if (out)
                *out = Value(text);
        } else if (name == "integer") {
            // Conversion stops at the first character that is no digit: "12px" gives 12, and text
            // without a leading number gives 0 instead of failing.
            if (out)
                *out = Value(static_cast<int>(std::strtol(text.c_str(), nullptr, 10)));
        } else if (name == "real") {
            if (out)
                *out = Value(std::strtod(text.c_str(), nullptr));
        } else {
            return false;
        }
        return true;
    }

    // The next entry's key and its value's open tag; `last` at </dict>.
    bool readDictKey(std::string* key, std::string* tag, bool* selfClosing, bool* last)
    {
        skipMisc();
        *last = startsWith("</");
        // Callers must test `last` before using the key or tag, which are not filled in at the end
        // of the dictionary.
        if (*last)
            return readCloseTag("dict");
        // `tag` and `selfClosing` serve twice: here for the key element, then overwritten by the
        // open tag of the value, which is what the caller receives.
        if (!readOpenTag(tag, selfClosing) || *tag != "key")
            return false;
        if (!*selfClosing && (!readText(key) || !readCloseTag("key")))
            return false;
        if (*selfClosing)
            key->clear();
        skipMisc();
        return readOpenTag(tag, selfClosing);
    }

    bool parseDictBody(ValueMap* map, int depth, size_t* entries)
    {
        while (true) {
            std::string key, tag;
            bool selfClosing = false, last = false;
            if (!readDictKey(&key, &tag, &selfClosing, &last))
                return false;
            if (last)
                return true;
            // Counts entries as written, so a key given twice counts as 2 although the map would
            // hold one. `entries` is not handed to the nested calls, which keeps their members out
            // of the count.
            if (entries)
                ++*entries;
            if (!map) {
                if (!parseValueBody(tag, selfClosing, nullptr, depth + 1))
                    return false;
                continue;
            }
            Value value;
            if (!parseValueBody(tag, selfClosing, &value, depth + 1))
                return false;
            (*map)[key] = std::move(value);
        }
    }

    bool parseArrayBody(ValueVector* array, int depth, size_t* entries)
    {
        while (true) {
            skipMisc();
            // Any closing tag ends the loop, but readCloseTag() then accepts only that of an
            // array.
            if (startsWith("</"))
                return readCloseTag("array");
            std::string tag;
            bool selfClosing = false;
            if (!readOpenTag(&tag, &selfClosing))
                return false;
            if (entries)
                ++*entries;
            Value value;
            if (!parseValueBody(tag, selfClosing, array ? &value : nullptr, depth + 1))
                return false;
            if (array)
                array->push_back(std::move(value));
        }
    }

    const char* _p;
    const char* _end;
};

// Quotes stay as they are, because the result is only placed between tags, where they have no
// special meaning.
std::string escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Declared ahead because maps and vectors write their members through it while it writes them in
// turn.
void writeValue(const Value& value, int indent, std::ostringstream& out);

void writeIndent(int indent, std::ostringstream& out)
{
    for (int i = 0; i < indent; ++i)
        out << '\t';
}

void writeMap(const ValueMap& map, int indent, std::ostringstream& out)
{
    writeIndent(indent, out);
    out << "<dict>\n";
    // Sorted keys keep files stable across runs.
    std::map<std::string, const Value*> sorted;
    // Holds pointers into `map` to avoid copying whole subtrees, so `map` must stay unchanged
    // until the loop below ends.
    for (const auto& kv : map)
        sorted.emplace(kv.first, &kv.second);
    for (const auto& kv : sorted) {
        writeIndent(indent + 1, out);
        out << "<key>" << escape(kv.first) << "</key>\n";
        writeValue(*kv.second, indent + 1, out);
    }
    writeIndent(indent, out);
    out << "</dict>\n";
}

void writeVector(const ValueVector& array, int indent, std::ostringstream& out)
{
    writeIndent(indent, out);
    out << "<array>\n";
    for (const Value& v : array)
        writeValue(v, indent + 1, out);
    writeIndent(indent, out);
    out << "</array>\n";
}

void writeValue(const Value& value, int indent, std::ostringstream& out)
{
    // Containers go first and return, since they write their own indentation and line ends; the
    // simple values share the ones below.
    switch (value.getType()) {
    case Value::Type::MAP: writeMap(value.asValueMap(), indent, out); return;
    case Value::Type::VECTOR: writeVector(value.asValueVector(), indent, out); return;
    case Value::Type::INT_KEY_MAP: {
        // Property list keys are text, so integer keys are converted and then sorted as text: 10
        // comes before 2. Read back, the result is a map with string keys. The copy has to live
        // until writeMap() returns, which keeps pointers into it.
        ValueMap asText;
        for (const auto& kv : value.asIntKeyMap())
            asText[std::to_string(kv.first)] = kv.second;
        writeMap(asText, indent, out);
        return;
    }
    default: break;
    }
    writeIndent(indent, out);
    // Several types share one element, so the exact type is not preserved: a BYTE is read back as
    // an int. Types not listed are written as escaped strings.
    switch (value.getType()) {
    case Value::Type::BOOLEAN: out << (value.asBool() ? "<true/>" : "<false/>"); break;
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED: out << "<integer>" << value.asString() << "</integer>"; break;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: out << "<real>" << value.asString() << "</real>"; break;
    default: out << "<string>" << escape(value.asString()) << "</string>"; break;
    }
    out << '\n';
}

// Leaves the plist element open; whoever writes this must append its closing tag after the root
// value.
const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";

} // namespace

ValueMap parseDictionary(const char* text, size_t length)
{
    Value root;
    // The root's type is checked only after a successful parse. A well-formed array gives an empty
    // map as well, so callers cannot tell it from malformed text or an empty dictionary.
    if (!text || !Reader(text, length).parseRoot(&root) || root.getType() != Value::Type::MAP)
        return ValueMap();
    // Moves the map out of the local root, which spares a copy of the tree.
    return std::move(root.asValueMap());
}

long countMemberEntries(const char* text, size_t length, const std::string& key)
{
    // Null text counts as no dictionary.
    return text ? Reader(text, length).countMemberEntries(key) : -1;
}

ValueVector parseArray(const char* text, size_t length)
{
    Value root;
    if (!text || !Reader(text, length).parseRoot(&root) || root.getType() != Value::Type::VECTOR)
        return ValueVector();
    return std::move(root.asValueVector());
}

// The root is written at indentation 0, level with the plist tags, and its members one tab deeper.
std::string writeDictionary(const ValueMap& dict)
{
    std::ostringstream out;
    out << kHeader;
    writeMap(dict, 0, out);
    out << "</plist>\n";
    return out.str();
}

std::string writeArray(const ValueVector& array)
{
    std::ostringstream out;
    out << kHeader;
    writeVector(array, 0, out);
    out << "</plist>\n";
    return out.str();
}

} // namespace plist
} // namespace cocos2d
