#pragma once

// The frame layer of RFC 6455, free of sockets and threads: masking, frame
// encoding, and a parser that turns a byte stream into whole messages and
// control frames. Both ends use it (the client, and the loopback servers of
// the tests and benchmarks); every byte it reads is treated as untrusted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cocos2d {
namespace network {
namespace websocket {

enum class Opcode : uint8_t
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close codes this side sends (section 7.4.1).
enum CloseCode : uint16_t
{
    kCloseNormal = 1000,
    kCloseGoingAway = 1001,
    kCloseProtocolError = 1002,
    kCloseNoStatus = 1005, // never sent: "the close frame had no code"
    kCloseAbnormal = 1006, // never sent: "the connection ended without a close frame"
    kCloseInvalidPayload = 1007,
    kCloseTooBig = 1009,
};

constexpr size_t kMaxControlPayload = 125;

// XORs `length` bytes with the 4-byte key, as if the first byte stood at
// `offset` within the masked payload. Its own inverse.
void applyMask(uint8_t* data, size_t length, const uint8_t key[4], size_t offset = 0);

// Appends one frame to `out`. With a key the payload is masked (a client's
// frames); without one it is sent plain (a server's).
void appendFrame(std::string& out, Opcode opcode, const void* payload, size_t length, bool fin = true,
                 const uint8_t* maskKey = nullptr);

// The payload of a close frame: the code in network order and the reason.
std::string closePayload(uint16_t code, const std::string& reason = std::string());

// True when `length` bytes form valid UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(const uint8_t* data, size_t length);

// One complete item of the stream: a whole message (fragments joined) or a
// control frame.
struct FrameEvent
{
    Opcode opcode = Opcode::Text; // Text, Binary, Close, Ping or Pong
    std::string payload;          // unmasked; for Close, the reason only
    uint16_t closeCode = kCloseNoStatus;
};

class FrameParser
{
public:
    enum class Role
    {
        Client, // reads a server's frames: they must not be masked
        Server, // reads a client's frames: they must be masked
    };

    static constexpr size_t kDefaultMaxMessage = 32u << 20;

    explicit FrameParser(Role role, size_t maxMessage = kDefaultMaxMessage);

    using Sink = std::function<void(FrameEvent& event)>;

    // Consumes all `length` bytes, calling `sink` for every completed item in
    // stream order. False once the stream broke the protocol; the parser then
    // ignores further input and failure() says why.
    bool feed(const uint8_t* data, size_t length, const Sink& sink);

    bool failed() const { return _failCode != 0; }
    // The close code to answer a broken stream with, and a reason.
    uint16_t failure() const { return _failCode; }
    const char* failureReason() const { return _failReason; }

    // The payload bytes still to come of the frame being read; 0 between
    // frames. Feeding no more than these completes at most that frame.
    uint64_t frameBytesLeft() const { return _inFrame ? _remaining : 0; }

    // True while a frame or a fragmented message is only partly read: a
    // stream that ends here ended mid-message.
    bool midMessage() const { return _headerFill != 0 || _inFrame || _fragmented; }

private:
    bool fail(uint16_t code, const char* reason);
    bool startFrame(const Sink& sink);
    bool finishFrame(const Sink& sink);

    Role _role;
    size_t _maxMessage;

    // The header being read (at most 14 bytes).
    uint8_t _header[14];
    size_t _headerFill = 0;

    // The frame whose payload is being read.
    bool _inFrame = false;
    bool _fin = false;
    Opcode _opcode = Opcode::Continuation;
    bool _masked = false;
    uint8_t _mask[4] = {0, 0, 0, 0};
    uint64_t _remaining = 0;
    uint64_t _frameRead = 0;

    // The data message being assembled across fragments.
    bool _fragmented = false;
    Opcode _messageOpcode = Opcode::Text;
    std::string _message;
    // Control frames may arrive between fragments; they collect here.
    std::string _control;

    uint16_t _failCode = 0;
    const char* _failReason = "";
};

} // namespace websocket
} // namespace network
} // namespace cocos2d
