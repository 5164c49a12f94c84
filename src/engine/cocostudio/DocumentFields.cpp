/*
 * Reads typed members out of JSON objects and manages the memory that documents are parsed in. The
 * accessors of DocumentFields look a member up with find, check its type and range, and write to
 * the caller's variable only on success, so a caller can apply a value whenever the answer is
 * true. StudioDocument lends a per-thread buffer to one document at a time and falls back to
 * memory of its own. A DocumentFields refers to the JSON object and file name it was given, so
 * both must outlive it.
 */
#include "engine/cocostudio/DocumentFields.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "engine/2d/Node.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

using namespace cocos2d;

namespace cocostudio {

// The text is kept by pointer and not copied, so it must outlive the key.
FieldKey::FieldKey(const char* text) : _text(text), _length(std::strlen(text)), _mark(markOf(text, _length)) {}

// Must use the same markOf as FieldKey, or find would miss members that are there. The marks are
// taken once, when the fields object is made, so a key added to the JSON object later may not be
// found.
uint64_t DocumentFields::markKeys(const Json& object)
{
    if (!object.IsObject())
        return 0;
    uint64_t marks = 0;
    for (const auto& member : object.GetObject())
        marks |= uint64_t(1) << FieldKey::markOf(member.name.GetString(), member.name.GetStringLength());
    return marks;
}

const Json* DocumentFields::find(FieldKey key) const
{
    if (!_object.IsObject())
        return nullptr;
    // A clear bit proves the key absent; a set bit may come from another key, so the walk below
    // still compares names. For "size" the mark is (4 * 7 + 115 * 3 + 101) & 63 = 474 & 63 = 26.
    if (!(_keyMarks >> key.mark() & 1))
        return nullptr;
    const size_t length = key.length();
    // Of duplicate keys the first one is found.
    for (const auto& member : _object.GetObject()) {
        if (member.name.GetStringLength() != length)
            continue;
        const char* name = member.name.GetString();
        size_t i = 0;
        while (i < length && name[i] == key.text()[i])
            ++i;
        if (i == length)
            return &member.value;
    }
    return nullptr;
}

void DocumentFields::skip(const char* what) const
{
    log("%s: %s: %s: %s", _reader, _file.c_str(), where().c_str(), what);
}

void DocumentFields::bad(const char* key) const
{
    log("%s: %s: %s: bad value of '%s'", _reader, _file.c_str(), where().c_str(), key);
}

// Common core of the numeric accessors: a count of 1 expects a plain number, a larger count an
// array of exactly that size. An absent member is false without a log line. On a bad item the
// earlier ones are already in `out`, which is why callers pass a local array and copy it after
// success.
bool DocumentFields::numbers(FieldKey key, double* out, size_t count, double low, double high) const
{
    const Json* json = find(key);
    if (!json)
        return false;
    auto good = [low, high](const Json& item) {
        return item.IsNumber() && std::isfinite(item.GetDouble()) && item.GetDouble() >= low
            && item.GetDouble() <= high;
    };
    // An array of one number is refused for a count of 1, and a plain number for a larger count.
    if (count == 1 ? !good(*json) : !json->IsArray() || json->Size() != count) {
        bad(key);
        return false;
    }
    if (count == 1) {
        out[0] = json->GetDouble();
        return true;
    }
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!good((*json)[i])) {
            bad(key);
            return false;
        }
        out[i] = (*json)[i].GetDouble();
    }
    return true;
}

bool DocumentFields::number(FieldKey key, float* out, double low, double high) const
{
    double value = 0;
    if (!numbers(key, &value, 1, low, high))
        return false;
    *out = static_cast<float>(value);
    return true;
}

// The bounds are checked on the double, so the cast at the end cannot overflow. 3.0 is taken as 3,
// while 3.5 is logged and refused.
bool DocumentFields::integer(FieldKey key, int* out, int low, int high) const
{
    double value = 0;
    if (!numbers(key, &value, 1, low, high))
        return false;
    if (value != std::floor(value)) {
        bad(key);
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool DocumentFields::boolean(FieldKey key, bool* out) const
{
    const Json* json = find(key);
    if (!json)
        return false;
    if (!json->IsBool()) {
        bad(key);
        return false;
    }
    *out = json->GetBool();
    return true;
}

bool DocumentFields::string(FieldKey key, std::string* out) const
{
    const Json* json = find(key);
    if (!json)
        return false;
    if (!json->IsString()) {
        bad(key);
        return false;
    }
    // Assigned with its length, so a string with a zero character inside is not cut short.
    out->assign(json->GetString(), json->GetStringLength());
    return true;
}

bool DocumentFields::pair(FieldKey key, Vec2* out, double low, double high) const
{
    double xy[2];
    if (!numbers(key, xy, 2, low, high))
        return false;
    *out = Vec2(static_cast<float>(xy[0]), static_cast<float>(xy[1]));
    return true;
}

bool DocumentFields::size(FieldKey key, Size* out) const
{
    Vec2 wh;
    if (!pair(key, &wh, 0, 1e9))
        return false;
    *out = Size(wh.x, wh.y);
    return true;
}

bool DocumentFields::rect(FieldKey key, Rect* out) const
{
    double r[4];
    if (!numbers(key, r, 4, -1e9, 1e9))
        return false;
    // The shared range lets negative positions through, so the two sizes need a check of their
    // own: [10, 20, 30, -1] passes numbers() and is refused here.
    if (r[2] < 0 || r[3] < 0) {
        bad(key);
        return false;
    }
    *out = Rect(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), static_cast<float>(r[3]));
    return true;
}

// Fractions within the range are cut off by the cast: 127.9 becomes 127.
bool DocumentFields::color3(FieldKey key, Color3B* out) const
{
    double c[3];
    if (!numbers(key, c, 3, 0, 255))
        return false;
    *out = Color3B(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
    return true;
}

bool DocumentFields::color4(FieldKey key, Color4B* out) const
{
    double c[4];
    if (!numbers(key, c, 4, 0, 255))
        return false;
    *out = Color4B(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]),
                   static_cast<uint8_t>(c[3]));
    return true;
}

std::string DocumentFields::resource(FieldKey key, const std::string& folder) const
{
    std::string name;
    if (!string(key, &name))
        return std::string();
    // An empty name would leave the folder itself as the path.
    if (name.empty()) {
        bad(key);
        return std::string();
    }
    const std::string path = folder + name;
    if (!FileUtils::getInstance()->isFileExist(path)) {
        log("%s: %s: %s: missing resource '%s'", _reader, _file.c_str(), where().c_str(), path.c_str());
        return std::string();
    }
    return path;
}

bool DocumentFields::admit(int* count, int limit, const char* things) const
{
    // The count goes on past the limit, which is how the message is logged once: with a limit of 3
    // the fourth object logs it and the fifth is refused silently.
    if (++*count <= limit)
        return true;
    if (*count == limit + 1)
        skip((std::string("too many ") + things + "; the rest are left out").c_str());
    return false;
}

// Each setter runs only after its accessor has succeeded, so absent or malformed members leave the
// node as it was. The node must not be null.
void DocumentFields::applyNodeMembers(Node* node) const
{
    std::string name;
    int whole = 0;
    float value = 0;
    bool flag = false;
    Vec2 xy;
    Color3B color;
    if (string("name", &name))
        node->setName(name);
    if (integer("tag", &whole))
        node->setTag(whole);
    if (integer("z", &whole))
        node->setLocalZOrder(whole);
    if (pair("position", &xy))
        node->setPosition(xy);
    if (pair("anchor", &xy, -1e3, 1e3))
        node->setAnchorPoint(xy);
    // The kind of the value picks the accessor, so a bad scale is logged once and not by both
    // number and pair. A 2 scales both axes, [2, 0.5] each on its own; an absent member falls
    // through to pair, which is silent about it.
    if (const Json* scale = find("scale"); scale && scale->IsNumber()) {
        if (number("scale", &value, -1e6, 1e6))
            node->setScale(value);
    } else if (pair("scale", &xy, -1e6, 1e6)) {
        node->setScale(xy.x, xy.y);
    }
    if (number("rotation", &value))
        node->setRotation(value);
    if (boolean("visible", &flag))
        node->setVisible(flag);
    if (integer("opacity", &whole, 0, 255))
        node->setOpacity(static_cast<uint8_t>(whole));
    if (color3("color", &color))
        node->setColor(color);
}

std::string folderOf(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    // "ui/menu/main.json" gives "ui/menu/", and "main.json" gives "".
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

bool readStudioFile(const std::string& fileName, size_t maxBytes, const char* reader, std::string* out)
{
    // Checked before reading: a huge file is refused without loading it.
    const long size = FileUtils::getInstance()->getFileSize(fileName);
    // A size of zero or below is not judged here; the read that follows decides, and an empty
    // result is reported as unreadable.
    if (size > 0 && static_cast<unsigned long>(size) > maxBytes) {
        log("%s: %s: too large", reader, fileName.c_str());
        return false;
    }
    *out = FileUtils::getInstance()->getStringFromFile(fileName);
    if (out->empty()) {
        log("%s: %s: cannot be read", reader, fileName.c_str());
        return false;
    }
    return true;
}

namespace {

// One thread's reusable parse memory. inUse marks it as lent to a living StudioDocument; until
// that one is destroyed nobody else may touch words or text.
struct KeptRoom
{
    // Made of max_align_t so the buffer is aligned for whatever the allocator places in it.
    std::unique_ptr<std::max_align_t[]> words;
    size_t bytes = 0;
    std::unique_ptr<char[]> text; // the copy a document is parsed in
    size_t textBytes = 0;
    bool inUse = false;
};

thread_local KeptRoom keptRoom;

// Parsed values take a few times the room of their text.
constexpr size_t kRoomPerTextByte = 4;
constexpr size_t kLeastRoom = 64 * 1024;
constexpr size_t kMostRoomKept = 1024 * 1024;

// Logs why a parse failed, with the byte offset, or that the top value is not an object. Callers
// may ask for members once this is true.
bool checkParsed(const rapidjson::Document& document, const rapidjson::ParseResult& parsed, const char* reader,
                 const std::string& file)
{
    if (!parsed) {
        log("%s: %s: not a JSON document (error %d at %d)", reader, file.c_str(), static_cast<int>(parsed.Code()),
            static_cast<int>(parsed.Offset()));
        return false;
    }
    if (!document.IsObject()) {
        log("%s: %s: not a JSON object", reader, file.c_str());
        return false;
    }
    return true;
}

} // namespace

// Takes the thread's kept room when it is free and the estimate fits. A text of 10000 bytes asks
// for the least room, 65536; one of 262144 bytes asks for 1048576 and is the largest still kept.
// The object must be destroyed on the thread that made it, since the destructor clears that
// thread's inUse.
StudioDocument::StudioDocument(size_t textLength)
{
    const size_t wanted = std::max(kLeastRoom, textLength * kRoomPerTextByte);
    if (!keptRoom.inUse && wanted <= kMostRoomKept) {
        if (keptRoom.bytes < wanted) {
            // Rounded up to whole words: 400004 bytes with 16-byte words become 25001 words, or
            // 400016 bytes.
            const size_t words = (wanted + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            keptRoom.words.reset(new std::max_align_t[words]);
            keptRoom.bytes = words * sizeof(std::max_align_t);
        }
        keptRoom.inUse = true;
        _kept = true;
        // The pool starts in the kept buffer and takes further chunks from the heap if the
        // estimate proves too small.
        _pool.emplace(keptRoom.words.get(), keptRoom.bytes);
        _document.emplace(&*_pool);
    } else {
        _document.emplace();
    }
}

// Call it once per object: a second call would overwrite or free the copy that the first
// document's strings point into.
bool StudioDocument::parse(const char* text, size_t length, size_t maxBytes, unsigned maxDepth, const char* reader,
                           const std::string& file)
{
    if (length > maxBytes) {
        log("%s: %s: too large", reader, file.c_str());
        return false;
    }
    char* copy = nullptr;
    if (_kept && length < kMostRoomKept) {
        // The text room grows when needed and does not shrink, so later texts of the same size
        // need no allocation.
        if (keptRoom.textBytes < length + 1) {
            keptRoom.text.reset(new char[length + 1]);
            keptRoom.textBytes = length + 1;
        }
        copy = keptRoom.text.get();
    } else {
        _ownText.reset(new char[length + 1]);
        copy = _ownText.get();
    }
    // memcpy must not be given a null pointer even for zero bytes, and an empty text may come as
    // one.
    if (length)
        std::memcpy(copy, text, length);
    // The in-place parser finds the end of the text by this zero; the extra byte was allocated
    // above.
    copy[length] = '\0';
    return checkParsed(*_document, parseJsonInPlace(*_document, copy, maxDepth), reader, file);
}

StudioDocument::~StudioDocument()
{
    // The document goes before the pool its values live in, and the kept room is given back after
    // both are done with it.
    _document.reset();
    _pool.reset();
    if (_kept)
        keptRoom.inUse = false;
}

// For callers that own the document; the kept room of StudioDocument is not used here.
bool parseStudioDocument(rapidjson::Document& document, const char* text, size_t length, size_t maxBytes,
                         unsigned maxDepth, const char* reader, const std::string& file)
{
    if (length > maxBytes) {
        log("%s: %s: too large", reader, file.c_str());
        return false;
    }
    return checkParsed(document, parseJson(document, text, length, maxDepth), reader, file);
}

} // namespace cocostudio
