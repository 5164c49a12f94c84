// Fuzz entry of the WebSocket frame parser: any byte stream, read by either
// side and cut into pieces anywhere, either parses into messages and control
// frames that obey the protocol's limits or fails with a close code; the
// pieces never change the outcome. Inputs whose first byte has its top bit
// set go to the reader of the server's handshake answer instead. Never a
// crash or a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/network/WebSocketFrame.h"
#include "engine/network/WebSocketHandshake.h"

namespace ws = cocos2d::network::websocket;

namespace {

constexpr size_t kMaxMessage = 1 << 20;

// Parses `data` in pieces of `step` bytes; the events as one text.
std::string parse(const uint8_t* data, size_t size, ws::FrameParser::Role role, size_t step, uint16_t& failure)
{
    ws::FrameParser parser(role, kMaxMessage);
    std::string trace;
    auto sink = [&trace](ws::FrameEvent& event) {
        const bool control = (static_cast<uint8_t>(event.opcode) & 0x8) != 0;
        if (control && event.payload.size() > ws::kMaxControlPayload)
            __builtin_trap();
        if (!control && event.payload.size() > kMaxMessage)
            __builtin_trap();
        if (event.opcode == ws::Opcode::Text &&
            !ws::isValidUtf8(reinterpret_cast<const uint8_t*>(event.payload.data()), event.payload.size()))
            __builtin_trap();
        trace += std::to_string(int(event.opcode)) + "/" + std::to_string(event.closeCode) + ":" + event.payload;
        trace.push_back('\0');
    };
    for (size_t at = 0; at < size; at += step)
        parser.feed(data + at, std::min(step, size - at), sink);
    failure = parser.failure();
    return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 0x80) {
        ws::HttpHead head;
        if (ws::parseHead(reinterpret_cast<const char*>(data + 1), size - 1, head) == ws::HeadStatus::Complete) {
            if (head.length > size - 1)
                __builtin_trap();
            ws::checkAnswer(head, "dGhlIHNhbXBsZSBub25jZQ==", {"chat"});
        }
        return 0;
    }
    // The first byte picks the side and the piece size.
    const auto role = (data[0] & 1) ? ws::FrameParser::Role::Server : ws::FrameParser::Role::Client;
    const size_t step = 1 + (data[0] >> 1) % 17;
    ++data;
    --size;
    uint16_t wholeFailure = 0;
    uint16_t piecesFailure = 0;
    const std::string whole = parse(data, size, role, size == 0 ? 1 : size, wholeFailure);
    const std::string pieces = parse(data, size, role, step, piecesFailure);
    if (whole != pieces || wholeFailure != piecesFailure)
        __builtin_trap();
    return 0;
}
