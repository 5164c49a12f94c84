/*
 * Builds outgoing WebSocket frames and takes incoming bytes apart, checking them on the way. feed
 * accepts pieces of any size and alternates between two states: it gathers a header, which
 * startFrame checks and decodes, then collects payload until finishFrame passes a complete message
 * or control frame to the sink. Control frames have a buffer of their own, so one may arrive
 * between the fragments of a message without disturbing it. A breach of the protocol goes through
 * fail, which keeps a close code and a reason and ends the parsing.
 */
#include "engine/network/WebSocketFrame.h"

#include <cstring>
#include <utility>

namespace cocos2d {
namespace network {
namespace websocket {

// XOR undoes itself, so the same call masks and unmasks. `offset` is the position of data[0]
// within the frame's payload, which lets a payload be handled in pieces.
void applyMask(uint8_t* data, size_t length, const uint8_t key[4], size_t offset)
{
    // Eight key bytes in the phase of `offset`, applied a word at a time.
    uint8_t phased[8];
    // With offset 5 the phase starts at key[1]: key[1], key[2], key[3], key[0], and the same four
    // again.
    for (size_t i = 0; i < 8; ++i)
        phased[i] = key[(offset + i) & 3];
    uint64_t word;
    // Copied rather than cast, so `data` needs no alignment; key and data are loaded alike, so the
    // machine's byte order makes no difference.
    std::memcpy(&word, phased, 8);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    // i is a multiple of 8 here, so the pattern carries on unbroken: of 11 bytes the word loop
    // does 8 and this one does the last three with phased[0] to phased[2].
    for (; i < length; ++i)
        data[i] ^= phased[i & 7];
}

void appendFrame(std::string& out, Opcode opcode, const void* payload, size_t length, bool fin,
                 const uint8_t* maskKey)
{
    // The longest header: 2 fixed bytes, 8 of extended length and 4 of mask key.
    uint8_t header[14];
    size_t used = 0;
    header[used++] = static_cast<uint8_t>((fin ? 0x80 : 0x00) | static_cast<uint8_t>(opcode));
    const uint8_t maskBit = maskKey ? 0x80 : 0x00;
    if (length < 126) {
        header[used++] = static_cast<uint8_t>(maskBit | length);
    } else if (length <= 0xFFFF) {
        // 126 announces a 16-bit length, high byte first: 300 is written as 126, 0x01, 0x2C.
        header[used++] = maskBit | 126;
        header[used++] = static_cast<uint8_t>(length >> 8);
        header[used++] = static_cast<uint8_t>(length);
    } else {
        header[used++] = maskBit | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            header[used++] = static_cast<uint8_t>(static_cast<uint64_t>(length) >> shift);
    }
    if (maskKey) {
        std::memcpy(header + used, maskKey, 4);
        used += 4;
    }
    // The frame is added after whatever `out` already holds. Masking is done on the copy, so the
    // caller's payload stays as it was.
    const size_t start = out.size();
    out.resize(start + used + length);
    // Taken after the resize, which may move the string's storage.
    auto* target = reinterpret_cast<uint8_t*>(&out[start]);
    std::memcpy(target, header, used);
    if (length > 0) {
        std::memcpy(target + used, payload, length);
        if (maskKey)
            applyMask(target + used, length, maskKey);
    }
}

std::string closePayload(uint16_t code, const std::string& reason)
{
    std::string payload;
    // High byte first: 1000 is 0x03E8 and goes out as 0x03, 0xE8.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // Leaves room for the two code bytes within kMaxControlPayload.
    payload += reason.substr(0, kMaxControlPayload - 2);
    return payload;
}

bool isValidUtf8(const uint8_t* data, size_t length)
{
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= length) {
            uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            // A set top bit in one of the eight bytes means something other than ASCII; the code
            // below finds it byte by byte.
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= length)
            break;
        const uint8_t lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        // The smallest code point that needs this many bytes. It catches overlong forms: 0xC0 0xAF
        // decodes to 0x2F, below 0x80, and is refused.
        uint32_t min;
        uint32_t code;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        // The sequence is cut off by the end: 0xE2 0x82 as the last two bytes leaves 2, but a lead
        // with extra = 2 needs 3.
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t next = data[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Surrogates and values above 0x10FFFF are not valid characters even when their bytes are
        // well formed.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

bool isControl(Opcode opcode)
{
    return (static_cast<uint8_t>(opcode) & 0x8) != 0;
}

bool isKnown(uint8_t opcode)
{
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

// Codes a peer may put in a close frame: those of section 7.4 and the ones
// registered since (1012 service restart, 1013 try again later, 1014 bad
// gateway), and the ranges for libraries and applications. 1004 is reserved;
// 1005, 1006 and 1015 only ever stand for what happened locally.
bool isSendableCloseCode(uint16_t code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// How long the header is as far as `fill` bytes can tell. It answers 2 until the length byte is
// there, then the full size: a masked frame with a 16-bit length needs 2 + 2 + 4 = 8.
size_t headerNeeded(const uint8_t* header, size_t fill)
{
    if (fill < 2)
        return 2;
    size_t needed = 2;
    const uint8_t length = header[1] & 0x7F;
    if (length == 126)
        needed += 2;
    else if (length == 127)
        needed += 8;
    if (header[1] & 0x80)
        needed += 4;
    return needed;
}

} // namespace

FrameParser::FrameParser(Role role, size_t maxMessage) : _role(role), _maxMessage(maxMessage) {}

// Always returns false, so that a check can end its method with `return fail(...)`. What was
// gathered so far is dropped.
bool FrameParser::fail(uint16_t code, const char* reason)
{
    _failCode = code;
    _failReason = reason;
    _message.clear();
    _control.clear();
    return false;
}

bool FrameParser::feed(const uint8_t* data, size_t length, const Sink& sink)
{
    while (length > 0 && !failed()) {
        if (!_inFrame) {
            const size_t needed = headerNeeded(_header, _headerFill);
            // Takes no more than the header needs, so the payload's first bytes stay in `data` for
            // the next round.
            const size_t take = std::min(needed - _headerFill, length);
            std::memcpy(_header + _headerFill, data, take);
            _headerFill += take;
            data += take;
            length -= take;
            // Asked again because the bytes just copied may have raised the need from 2; the frame
            // starts only when the answer no longer grows.
            if (_headerFill == headerNeeded(_header, _headerFill) && !startFrame(sink))
                return false;
            continue;
        }
        std::string& target = isControl(_opcode) ? _control : _message;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(_remaining, length));
        const size_t start = target.size();
        target.append(reinterpret_cast<const char*>(data), take);
        // Unmasks just the new bytes. When 5 bytes of the frame came earlier, _frameRead is 5 and
        // the key goes on at its second byte.
        if (_masked)
            applyMask(reinterpret_cast<uint8_t*>(&target[start]), take, _mask, static_cast<size_t>(_frameRead));
        _frameRead += take;
        _remaining -= take;
        data += take;
        length -= take;
        if (_remaining == 0 && !finishFrame(sink))
            return false;
    }
    return !failed();
}

bool FrameParser::startFrame(const Sink& sink)
{
    const uint8_t first = _header[0];
    const uint8_t second = _header[1];
    // Reset for the next header; the bytes in _header stay and are decoded below.
    _headerFill = 0;
    if (first & 0x70)
        return fail(kCloseProtocolError, "reserved bits set");
    if (!isKnown(first & 0x0F))
        return fail(kCloseProtocolError, "unknown opcode");
    _fin = (first & 0x80) != 0;
    _opcode = static_cast<Opcode>(first & 0x0F);
    _masked = (second & 0x80) != 0;
    // Frames to a server must be masked and frames to a client must not be; _role is this side's
    // own role.
    if (_masked != (_role == Role::Server))
        return fail(kCloseProtocolError, _masked ? "masked frame from a server" : "unmasked frame from a client");

    size_t at = 2;
    uint64_t length = second & 0x7F;
    if (length == 126) {
        length = (uint64_t(_header[2]) << 8) | _header[3];
        at = 4;
    } else if (length == 127) {
        length = 0;
        for (int k = 0; k < 8; ++k)
            length = (length << 8) | _header[2 + k];
        at = 10;
        // The protocol requires the top bit of a 64-bit length to be zero.
        if (length >> 63)
            return fail(kCloseProtocolError, "frame length out of range");
    }
    if (_masked)
        std::memcpy(_mask, _header + at, 4);

    if (isControl(_opcode)) {
        if (!_fin)
            return fail(kCloseProtocolError, "fragmented control frame");
        if (length > kMaxControlPayload)
            return fail(kCloseProtocolError, "control frame too long");
        // Clears only the control buffer; a half-received message stays in _message.
        _control.clear();
    } else if (_opcode == Opcode::Continuation) {
        if (!_fragmented)
            return fail(kCloseProtocolError, "continuation without a message");
    } else {
        if (_fragmented)
            return fail(kCloseProtocolError, "new message inside a fragmented one");
        _message.clear();
        _messageOpcode = _opcode;
    }
    if (!isControl(_opcode)) {
        // Checked before the payload arrives, and by subtraction because a sum with a huge length
        // could wrap around. _message never exceeds the limit, so the difference cannot go below
        // zero: with a limit of 100 and 60 held, a fragment of 41 is refused.
        if (length > _maxMessage - _message.size())
            return fail(kCloseTooBig, "message too big");
        // Later fragments grow the buffer geometrically.
        if (_opcode != Opcode::Continuation)
            _message.reserve(static_cast<size_t>(length));
    }
    _remaining = length;
    _frameRead = 0;
    _inFrame = true;
    // Without payload there may be no further byte to make feed finish the frame, so it is
    // finished here.
    if (_remaining == 0)
        return finishFrame(sink);
    return true;
}

bool FrameParser::finishFrame(const Sink& sink)
{
    _inFrame = false;
    FrameEvent event;
    if (isControl(_opcode)) {
        event.opcode = _opcode;
        if (_opcode == Opcode::Close) {
            // A close payload is either empty or starts with a two-byte code; an empty one leaves
            // closeCode at its default.
            if (_control.size() == 1)
                return fail(kCloseProtocolError, "close frame of one byte");
            if (_control.size() >= 2) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(_control.data());
                event.closeCode = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
                if (!isSendableCloseCode(event.closeCode))
                    return fail(kCloseProtocolError, "invalid close code");
                if (!isValidUtf8(bytes + 2, _control.size() - 2))
                    return fail(kCloseInvalidPayload, "close reason is not UTF-8");
                event.payload.assign(_control, 2, std::string::npos);
            }
        } else {
            event.payload = std::move(_control);
        }
        // A string that was moved from has unspecified contents, so it is emptied explicitly.
        _control.clear();
        sink(event);
        return true;
    }
    if (!_fin) {
        // Keeps _message and _messageOpcode for the continuation frames, whose own opcode does not
        // tell text from binary.
        _fragmented = true;
        return true;
    }
    _fragmented = false;
    // Checked on the joined message, because a character may be split between two fragments.
    if (_messageOpcode == Opcode::Text &&
        !isValidUtf8(reinterpret_cast<const uint8_t*>(_message.data()), _message.size()))
        return fail(kCloseInvalidPayload, "text message is not UTF-8");
    event.opcode = _messageOpcode;
    event.payload = std::move(_message);
    _message.clear();
    sink(event);
    return true;
}

} // namespace websocket
} // namespace network
} // namespace cocos2d
