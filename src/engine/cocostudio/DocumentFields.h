#pragma once

// Reading the members of one object of an untrusted studio document (UI and
// scene files): each accessor answers true only for a member that is there
// and well formed; a malformed member is logged once, with the file and the
// object's path, and left out, so the rest of the document still loads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "engine/base/Types.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
class Data;
class Node;
} // namespace cocos2d

namespace cocostudio {

using Json = rapidjson::Value;

// The name of a member asked for. A literal is measured and marked (see
// DocumentFields::markKeys) when compiled; any other text when made.
class FieldKey
{
public:
    template <size_t N>
    constexpr FieldKey(const char (&text)[N]) : _text(text), _length(N - 1), _mark(markOf(text, N - 1))
    {
    }
    explicit FieldKey(const char* text);

    const char* text() const { return _text; }
    size_t length() const { return _length; }
    unsigned mark() const { return _mark; }

    // 0-63 by the length and the first and last letters.
    static constexpr unsigned markOf(const char* text, size_t length)
    {
        return length == 0 ? 0u
                           : (static_cast<unsigned>(length) * 7u + static_cast<unsigned char>(text[0]) * 3u
                              + static_cast<unsigned char>(text[length - 1]))
                & 63u;
    }

private:
    const char* _text;
    size_t _length;
    unsigned _mark;
};

class DocumentFields
{
public:
    // `reader` and `file` start every log line: "<reader>: <file>: <where>: ...".
    DocumentFields(const Json& object, const char* reader, const std::string& file, const std::string& where)
        : _object(object), _reader(reader), _file(file), _where(where), _keyMarks(markKeys(object))
    {
    }
    // An object in the member `member` of `outer`'s object, on the same
    // reader and file; its place "<outer's place>/<member>" is only spelled
    // out when something is logged.
    DocumentFields(const Json& object, const DocumentFields& outer, const char* member)
        : _object(object), _reader(outer._reader), _file(outer._file), _outer(&outer), _member(member),
          _keyMarks(markKeys(object))
    {
    }

    const Json* find(FieldKey key) const;
    bool number(FieldKey key, float* out, double low = -1e9, double high = 1e9) const;
    bool integer(FieldKey key, int* out, int low = -2147483647, int high = 2147483647) const;
    bool boolean(FieldKey key, bool* out) const;
    bool string(FieldKey key, std::string* out) const;
    // [x, y]; `low`/`high` bound both numbers.
    bool pair(FieldKey key, cocos2d::Vec2* out, double low = -1e9, double high = 1e9) const;
    // [width, height], neither below 0.
    bool size(FieldKey key, cocos2d::Size* out) const;
    // [x, y, width, height], sizes not below 0.
    bool rect(FieldKey key, cocos2d::Rect* out) const;
    // [r, g, b] each 0-255.
    bool color3(FieldKey key, cocos2d::Color3B* out) const;
    // [r, g, b, a] each 0-255.
    bool color4(FieldKey key, cocos2d::Color4B* out) const;

    // `folder` + the file name in the string member `key` when that file
    // exists; "" when absent, and also (logged) when empty or missing.
    std::string resource(FieldKey key, const std::string& folder) const;

    // Logs "<reader>: <file>: <where>: <what>".
    void skip(const char* what) const;
    // Logs "<reader>: <file>: <where>: bad value of '<key>'".
    void bad(const char* key) const;
    void bad(FieldKey key) const { bad(key.text()); }

    // The node members both document kinds share: name, tag, z, position,
    // anchor, scale (one number or a pair), rotation, visible, opacity, color.
    void applyNodeMembers(cocos2d::Node* node) const;

    // Counts one more object of the document against `limit`; false past
    // it, said once ("too many <things>; the rest are left out").
    bool admit(int* count, int limit, const char* things) const;

    // Hands each item of the "children" list and its path to `read`; a
    // malformed list is logged, and at `maxDepth` the children are left out.
    template <class Read>
    void forEachChild(int depth, int maxDepth, Read read) const
    {
        const Json* children = find("children");
        if (!children)
            return;
        if (!children->IsArray()) {
            bad("children");
            return;
        }
        if (depth + 1 >= maxDepth) {
            skip("nested too deep; its children are left out");
            return;
        }
        int index = 0;
        for (const Json& item : children->GetArray())
            read(item, where() + "/" + std::to_string(index++));
    }

    const std::string& where() const
    {
        if (_outer && _where.empty())
            _where = _outer->where() + "/" + _member;
        return _where;
    }

private:
    bool numbers(FieldKey key, double* out, size_t count, double low, double high) const;
    // One bit per member key by a cheap mark of the key: most keys a reader
    // asks for are absent, and a clear bit says so without a walk of the members.
    static uint64_t markKeys(const Json& object);

    const Json& _object;
    const char* _reader;
    const std::string& _file;
    mutable std::string _where;
    const DocumentFields* _outer = nullptr; // with _member, spells _where on first need
    const char* _member = nullptr;
    uint64_t _keyMarks;
};

// The folder part of `fileName` with its trailing '/', or "".
std::string folderOf(const std::string& fileName);

// Reads a studio document file of at most `maxBytes` bytes into `out`; false,
// with a log line, when it cannot be read or is larger.
bool readStudioFile(const std::string& fileName, size_t maxBytes, const char* reader, std::string* out);

// A document whose memory is kept for the next read on this thread, sized
// for a text of `textLength` bytes. Freeing every chunk of a read lets the C
// library give the top of the heap back to the system, which the next read
// then takes again page by page. A read nested in another, or one too large
// to keep, gets memory of its own.
class StudioDocument
{
public:
    explicit StudioDocument(size_t textLength);
    ~StudioDocument();
    StudioDocument(const StudioDocument&) = delete;
    StudioDocument& operator=(const StudioDocument&) = delete;
    rapidjson::Document& get() { return *_document; }

    // Parses a copy of the text in place (see parseStudioDocument): the
    // document's strings point into the copy, which lives as long as this.
    bool parse(const char* text, size_t length, size_t maxBytes, unsigned maxDepth, const char* reader,
               const std::string& file);

private:
    bool _kept = false;
    std::optional<rapidjson::MemoryPoolAllocator<>> _pool;
    std::optional<rapidjson::Document> _document;
    std::unique_ptr<char[]> _ownText; // when the kept text room is in use or too small to keep
};

// Parses the text of a studio document of at most `maxBytes` bytes nested at
// most `maxDepth` deep; false, with a log line, when it is not a JSON object.
bool parseStudioDocument(rapidjson::Document& document, const char* text, size_t length, size_t maxBytes,
                         unsigned maxDepth, const char* reader, const std::string& file);

} // namespace cocostudio
