/*
 * Turns a rapidjson value into tagged, length-prefixed bytes and back. Encoding appends the magic
 * and then walks the value recursively, so each container is written as its tag, its count and its
 * contents. Decoding checks the magic, then lets rapidjson's Populate run a cursor over the
 * remaining bytes, which reports each value to the document as a parser event. A failure travels
 * back as false while its reason is kept in a string, and that string decides the final result.
 */
#include "engine/cocostudio/NodeTreeBinary.h"

#include <cstdint>
#include <cstring>

namespace cocos2d {
namespace {

// Encoder and decoder share these values and they are stored as they stand, so renumbering one
// makes existing data unreadable.
enum Tag : uint8_t
{
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInteger = 3,
    kNumber = 4,
    kString = 5,
    kArray = 6,
    kObject = 7,
};

// Low seven bits go first, and the high bit marks that more follow: 300 becomes 0xAC 0x02, while
// values below 128 take one byte.
void putVarint(uint64_t value, std::string* out)
{
    while (value >= 0x80) {
        out->push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out->push_back(static_cast<char>(value));
}

void putText(const char* text, size_t length, std::string* out)
{
    putVarint(length, out);
    out->append(text, length);
}

// For example, {"a":[true]} becomes 07 01 01 61 06 01 02. Members keep their order.
void putValue(const rapidjson::Value& value, std::string* out)
{
    if (value.IsNull()) {
        out->push_back(kNull);
    } else if (value.IsBool()) {
        // A bool has no payload; the tag itself carries it.
        out->push_back(value.GetBool() ? kTrue : kFalse);
    } else if (value.IsInt64()) {
        const int64_t number = value.GetInt64();
        out->push_back(kInteger);
        // Zigzag keeps small negative numbers short: -3 gives -6 ^ -1 = 5, one byte, where its
        // plain two's complement form would need ten.
        putVarint((static_cast<uint64_t>(number) << 1) ^ static_cast<uint64_t>(number >> 63), out);
    } else if (value.IsNumber()) {
        const double number = value.GetDouble();
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        out->push_back(kNumber);
        // Shifting rather than copying memory fixes the byte order whatever the host's is.
        for (int i = 0; i < 8; ++i)
            out->push_back(static_cast<char>(bits >> (8 * i)));
    } else if (value.IsString()) {
        out->push_back(kString);
        putText(value.GetString(), value.GetStringLength(), out);
    } else if (value.IsArray()) {
        out->push_back(kArray);
        putVarint(value.Size(), out);
        for (const rapidjson::Value& item : value.GetArray())
            putValue(item, out);
    } else {
        out->push_back(kObject);
        putVarint(value.MemberCount(), out);
        for (const auto& member : value.GetObject()) {
            putText(member.name.GetString(), member.name.GetStringLength(), out);
            putValue(member.value, out);
        }
    }
}

// Feeds the decoded values to a document as the JSON reader would.
class Decoder
{
public:
    Decoder(const uint8_t* data, size_t size, unsigned maxDepth, std::string* error)
        : _at(data), _end(data + size), _maxDepth(maxDepth), _error(error)
    {
    }

    bool operator()(rapidjson::Document& document)
    {
        if (!value(document, 0))
            return false;
        return _at == _end || fail("bytes after the document");
    }

private:
    // Keeps the first reason only, and returns false so that callers can return it directly.
    bool fail(const char* why)
    {
        if (_error && _error->empty())
            *_error = why;
        return false;
    }

    size_t left() const { return static_cast<size_t>(_end - _at); }

    bool varint(uint64_t* out)
    {
        uint64_t result = 0;
        // Shifts run from 0 to 63, which allows ten bytes; a continuation bit on the tenth is an
        // error.
        for (int shift = 0; shift < 64; shift += 7) {
            if (_at == _end)
                return fail("truncated number");
            const uint8_t byte = *_at++;
            result |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                *out = result;
                return true;
            }
        }
        return fail("overlong number");
    }

    // A count of things that take at least `each` bytes apiece.
    bool count(size_t each, rapidjson::SizeType* out)
    {
        uint64_t n = 0;
        if (!varint(&n))
            return false;
        // Dividing avoids the overflow that n * each could have. With 7 bytes left and each = 2,
        // at most 3 members pass.
        if (n > left() / each)
            return fail("count larger than the bytes left");
        *out = static_cast<rapidjson::SizeType>(n);
        return true;
    }

    // Hands out a pointer into the input, without a terminator, so the length must travel with it.
    bool text(const char** chars, rapidjson::SizeType* length)
    {
        if (!count(1, length))
            return false;
        *chars = reinterpret_cast<const char*>(_at);
        _at += *length;
        return true;
    }

    bool value(rapidjson::Document& document, unsigned depth)
    {
        if (_at == _end)
            return fail("truncated value");
        const uint8_t tag = *_at++;
        switch (tag) {
        case kNull:
            return document.Null();
        case kFalse:
        case kTrue:
            return document.Bool(tag == kTrue);
        case kInteger: {
            uint64_t zigzag = 0;
            if (!varint(&zigzag))
                return false;
            // Undoes the zigzag: 5 gives 2 ^ -1 = -3.
            return document.Int64(static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
        }
        case kNumber: {
            if (left() < 8)
                return fail("truncated value");
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits |= static_cast<uint64_t>(_at[i]) << (8 * i);
            _at += 8;
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return document.Double(number);
        }
        case kString: {
            const char* chars = nullptr;
            rapidjson::SizeType length = 0;
            // The final true makes the document copy the characters, so it does not depend on the
            // input buffer afterwards.
            return text(&chars, &length) && document.String(chars, length, true);
        }
        case kArray:
        case kObject: {
            // Bounds the recursion. With a limit of 1, [1] decodes but [[1]] fails at the inner
            // array; with 0 only scalars pass.
            if (depth >= _maxDepth)
                return fail("nested too deep");
            rapidjson::SizeType n = 0;
            // An array element needs at least its tag byte, a member at least a key length byte
            // and a tag byte.
            if (!count(tag == kArray ? 1 : 2, &n))
                return false;
            if (tag == kArray) {
                document.StartArray();
                for (rapidjson::SizeType i = 0; i < n; ++i)
                    if (!value(document, depth + 1))
                        return false;
                // The document gathers the last n values from its stack here, so n must equal the
                // number just reported.
                return document.EndArray(n);
            }
            document.StartObject();
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                const char* key = nullptr;
                rapidjson::SizeType length = 0;
                if (!text(&key, &length) || !document.Key(key, length, true) || !value(document, depth + 1))
                    return false;
            }
            return document.EndObject(n);
        }
        default:
            return fail("unknown value tag");
        }
    }

    const uint8_t* _at;
    const uint8_t* _end;
    unsigned _maxDepth;
    std::string* _error;
};

} // namespace

bool isNodeTreeBinary(const char* data, size_t size)
{
    // The size test comes first so that memcmp never reads past a short input.
    return size >= kNodeTreeBinaryMagicSize && std::memcmp(data, kNodeTreeBinaryMagic, kNodeTreeBinaryMagicSize) == 0;
}

// Existing content of the output stays in front of the magic.
void encodeNodeTreeBinary(const rapidjson::Value& value, std::string* out)
{
    out->append(kNodeTreeBinaryMagic, kNodeTreeBinaryMagicSize);
    putValue(value, out);
}

bool decodeNodeTreeBinary(const char* data, size_t size, rapidjson::Document& document, unsigned maxDepth,
                          std::string* error)
{
    document.SetNull();
    if (!isNodeTreeBinary(data, size)) {
        if (error)
            *error = "not a binary node tree";
        return false;
    }
    std::string reason;
    Decoder decoder(reinterpret_cast<const uint8_t*>(data) + kNodeTreeBinaryMagicSize, size - kNodeTreeBinaryMagicSize,
                    maxDepth, &reason);
    // Populate returns the document, not the decoder's result, so success is read from the reason
    // below. A new failure path in the decoder must therefore go through fail(), or it would count
    // as success.
    document.Populate(decoder);
    const bool decoded = reason.empty();
    if (!decoded) {
        document.SetNull();
        if (error)
            *error = reason;
    }
    return decoded;
}

} // namespace cocos2d
