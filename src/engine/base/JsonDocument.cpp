/*
 * Parses JSON into a rapidjson::Document while bounding how deep arrays and objects may nest. Both
 * entry points wrap their text in a stream and pass it to parseStream, which runs a Reader whose
 * events go through a depth-counting handler into the document. The handler stops the parse by
 * returning false, and parseStream then reports the offending bracket's offset and leaves the
 * document null.
 */
#include "engine/base/JsonDocument.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace cocos2d {
namespace {

using ByteStream = rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream>;

// Forwards every event to the document and refuses to open a container
// deeper than the limit.
template <class Stream, bool bracketTaken>
class DepthLimitedHandler {
public:
    DepthLimitedHandler(rapidjson::Document& target, Stream& stream, unsigned maxDepth)
        : _target(target), _stream(stream), _maxDepth(maxDepth)
    {
    }

    bool Null() { return _target.Null(); }
    bool Bool(bool b) { return _target.Bool(b); }
    bool Int(int i) { return _target.Int(i); }
    bool Uint(unsigned i) { return _target.Uint(i); }
    bool Int64(int64_t i) { return _target.Int64(i); }
    bool Uint64(uint64_t i) { return _target.Uint64(i); }
    bool Double(double d) { return _target.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return _target.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return _target.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return _target.Key(s, n, copy); }
    bool StartObject() { return enter() && _target.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        // A refused container ends the parse, so each end event matches an accepted start and the
        // count can't drop below 0.
        --_depth;
        return _target.EndObject(members);
    }
    bool StartArray() { return enter() && _target.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --_depth;
        return _target.EndArray(elements);
    }

    bool tooDeep() const { return _tooDeepAt != kNotTooDeep; }
    size_t tooDeepAt() const { return _tooDeepAt; }

private:
    // Offset 0 can't serve as the mark: with a maxDepth of 0 the very first bracket may be refused
    // there.
    static constexpr size_t kNotTooDeep = size_t(-1);

    bool enter()
    {
        // With a maxDepth of 2, `[[[` raises _depth to 1, 2 and 3; the third call gives false and
        // the target is not told of that array.
        if (++_depth <= _maxDepth)
            return true;
        // The iterative parser reports a bracket before it takes it, the
        // recursive one after.
        _tooDeepAt = _stream.Tell() - (bracketTaken ? 1 : 0);
        return false;
    }

    rapidjson::Document& _target;
    Stream& _stream;
    unsigned _maxDepth;
    unsigned _depth = 0;
    size_t _tooDeepAt = kNotTooDeep;
};

template <unsigned Flags, class Stream>
rapidjson::ParseResult parseStream(rapidjson::Document& document, Stream& stream, unsigned maxDepth)
{
    // The flag that selects the parser also selects the handler's offset correction, so the two
    // can't disagree.
    constexpr bool recursive = !(Flags & rapidjson::kParseIterativeFlag);
    rapidjson::ParseResult result;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimitedHandler<Stream, recursive> handler(target, stream, maxDepth);
        rapidjson::Reader reader;
        result = reader.Parse<Flags>(stream, handler);
        // The reader's own termination error carries the position where it stopped; this replaces
        // it with the bracket's.
        if (handler.tooDeep())
            result.Set(rapidjson::kParseErrorTermination, handler.tooDeepAt());
        return !result.IsError();
    };
    // Populate takes the built root only when the generator returns true, so the parse result has
    // to leave through the captured variable.
    document.Populate(generator);
    // Populate keeps the former value after a failure, which a reused document would otherwise
    // still show.
    if (result.IsError())
        document.SetNull();
    return result;
}

} // namespace

rapidjson::ParseResult parseJson(rapidjson::Document& document, const char* text, size_t length, unsigned maxDepth)
{
    // The length bounds the read, so the text needs no terminator; a null text counts as zero
    // bytes whatever `length` says.
    rapidjson::MemoryStream bytes(text ? text : "", text ? length : 0);
    ByteStream stream(bytes);
    return parseStream<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(document, stream, maxDepth);
}

rapidjson::ParseResult parseJsonInPlace(rapidjson::Document& document, char* text, unsigned maxDepth)
{
    // In-place parsing needs a writable buffer, even for a null text.
    char none[] = "";
    rapidjson::InsituStringStream stream(text ? text : none);
    // The recursive parser is the faster; the handler refuses a container
    // before the parser goes into it, so a bounded depth bounds the stack.
    if (maxDepth <= kMaxJsonDepth)
        return parseStream<rapidjson::kParseDefaultFlags | rapidjson::kParseInsituFlag>(document, stream, maxDepth);
    return parseStream<rapidjson::kParseDefaultFlags | rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(
        document, stream, maxDepth);
}

rapidjson::ParseResult parseJson(rapidjson::Document& document, const std::string& text, unsigned maxDepth)
{
    return parseJson(document, text.data(), text.size(), maxDepth);
}

} // namespace cocos2d
