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

class DocumentFields
{
public:
    // `reader` and `file` start every log line: "<reader>: <file>: <where>: ...".
    DocumentFields(const Json& object, const char* reader, const std::string& file, const std::string& where)
        : _object(object), _reader(reader), _file(file), _where(where), _keyMarks(markKeys(object))
    {
    }

    const Json* find(const char* key) const;
    bool number(const char* key, float* out, double low = -1e9, double high = 1e9) const;
    bool integer(const char* key, int* out, int low = -2147483647, int high = 2147483647) const;
    bool boolean(const char* key, bool* out) const;
    bool string(const char* key, std::string* out) const;
    // [x, y]; `low`/`high` bound both numbers.
    bool pair(const char* key, cocos2d::Vec2* out, double low = -1e9, double high = 1e9) const;
    // [width, height], neither below 0.
    bool size(const char* key, cocos2d::Size* out) const;
    // [x, y, width, height], sizes not below 0.
    bool rect(const char* key, cocos2d::Rect* out) const;
    // [r, g, b] each 0-255.
    bool color3(const char* key, cocos2d::Color3B* out) const;
    // [r, g, b, a] each 0-255.
    bool color4(const char* key, cocos2d::Color4B* out) const;

    // `folder` + the file name in the string member `key` when that file
    // exists; "" when absent, and also (logged) when empty or missing.
    std::string resource(const char* key, const std::string& folder) const;

    // Logs "<reader>: <file>: <where>: <what>".
    void skip(const char* what) const;
    // Logs "<reader>: <file>: <where>: bad value of '<key>'".
    void bad(const char* key) const;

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
            read(item, _where + "/" + std::to_string(index++));
    }

    const std::string& where() const { return _where; }

private:
    bool numbers(const char* key, double* out, size_t count, double low, double high) const;
    // One bit per member key by a cheap mark of the key: most keys a reader
    // asks for are absent, and a clear bit says so without a walk of the members.
    static uint64_t markKeys(const Json& object);
    static unsigned keyMark(const char* key, size_t length);

    const Json& _object;
    const char* _reader;
    const std::string& _file;
    std::string _where;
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
