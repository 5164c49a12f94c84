// The frame layer and the opening handshake against the RFC's own examples,
// and the parser's answers to broken streams.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/WebSocketFrame.h"
#include "engine/network/WebSocketHandshake.h"

namespace ws = cocos2d::network::websocket;

namespace {

// Takes ints, so bytes above 0x7F and computed ones such as code >> 8 may stand in the braces; a
// list of char would reject them as narrowing. Zero bytes are kept, since the length comes from
// the list and not from a terminator.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The key repeats every four payload bytes: in the masked "Hello" below, 'H' 0x48 ^ 0x37 gives
// 0x7f, and the fifth byte 'o' 0x6f takes 0x37 again and gives 0x58.
const uint8_t kRfcMask[4] = {0x37, 0xfa, 0x21, 0x3d};

// What parse() keeps once its parser is gone. The failure code is compared only by the tests that
// expect ok to be false.
struct Parsed
{
    std::vector<ws::FrameEvent> events;
    bool ok = true;
    uint16_t failure = 0;
};

// Feeds the stream in pieces of `step` bytes (0: all at once).
Parsed parse(const std::string& stream, ws::FrameParser::Role role, size_t step = 0, size_t maxMessage = 1 << 20)
{
    ws::FrameParser parser(role, maxMessage);
    Parsed parsed;
    // With step 0 the piece is the whole stream, so there is one feed. The minimum of 1 keeps the
    // step of the loop above zero; an empty stream is never fed at all.
    const size_t piece = step == 0 ? std::max<size_t>(stream.size(), 1) : step;
    for (size_t at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter: 7 bytes in steps of 3 are fed as 3, 3 and 1. The loop
        // does not stop at a failure, so later pieces still reach a parser that has failed.
        const size_t n = std::min(piece, stream.size() - at);
        parser.feed(reinterpret_cast<const uint8_t*>(stream.data() + at), n,
                    [&](ws::FrameEvent& event) { parsed.events.push_back(event); });
    }
    parsed.ok = !parser.failed();
    parsed.failure = parser.failure();
    return parsed;
}

// Puts events into one comparable string, "opcode:payload;" for each, with "#code" after the
// payload of a Close. A text "Hello" reads "1:Hello;" and a close with code 1000 and no reason
// "8:#1000;".
std::string describe(const std::vector<ws::FrameEvent>& events)
{
    std::string text;
    for (const ws::FrameEvent& e : events)
        text += std::to_string(int(e.opcode)) + ":" + e.payload + (e.opcode == ws::Opcode::Close ? "#" + std::to_string(e.closeCode) : "") + ";";
    return text;
}

} // namespace

// Section 1.3: the sample nonce and its accept value.
TEST(WebSocketHandshakeTest, AcceptValueOfTheRfcSampleKey)
{
    // AnswerChecks uses this same key and accept value, so a wrong result here makes its accepted
    // cases fail too.
    EXPECT_EQ(ws::acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshakeTest, KeysAreFreshSixteenByteNonces)
{
    const std::string a = ws::makeKey();
    const std::string b = ws::makeKey();
    // Sixteen bytes are five groups of three with one byte left over: 20 characters, then a padded
    // group of 4.
    EXPECT_EQ(a.size(), 24u); // base64 of 16 bytes
    EXPECT_NE(a, b);
}

// Section 5.7's examples, encoded by us byte for byte.
TEST(WebSocketFrameTest, EncodesTheRfcExamples)
{
    struct Case
    {
        const char* name;
        ws::Opcode opcode;
        std::string payload;
        // Sets the top bit of the first byte: a text frame starts with 0x81 when final and with
        // 0x01 when more fragments follow.
        bool fin;
        // Null sends the payload as it is. Otherwise the second byte gains 0x80, so length 5 reads
        // 0x85, and the four key bytes stand between the length and the masked payload.
        const uint8_t* mask;
        std::string expected;
    };
    // The last two cases reach the longer length forms: 256 is written as 0x7E and two bytes, high
    // byte first, and 65536, the first length too big for two bytes, as 0x7F and eight.
    const std::vector<Case> cases = {
        {"unmasked text", ws::Opcode::Text, "Hello", true, nullptr, bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f})},
        {"masked text", ws::Opcode::Text, "Hello", true, kRfcMask,
         bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58})},
        {"first fragment", ws::Opcode::Text, "Hel", false, nullptr, bytes({0x01, 0x03, 0x48, 0x65, 0x6c})},
        {"last fragment", ws::Opcode::Continuation, "lo", true, nullptr, bytes({0x80, 0x02, 0x6c, 0x6f})},
        {"ping", ws::Opcode::Ping, "Hello", true, nullptr, bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f})},
        {"masked pong", ws::Opcode::Pong, "Hello", true, kRfcMask,
         bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58})},
        {"256 bytes", ws::Opcode::Binary, std::string(256, 'x'), true, nullptr,
         bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'x')},
        {"64 KiB", ws::Opcode::Binary, std::string(65536, 'y'), true, nullptr,
         bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}) + std::string(65536, 'y')},
    };
    for (const Case& c : cases) {
        // Must be a new string for each case: appendFrame adds to what is there, so a shared one
        // would still hold the earlier frames.
        std::string frame;
        ws::appendFrame(frame, c.opcode, c.payload.data(), c.payload.size(), c.fin, c.mask);
        EXPECT_EQ(frame, c.expected) << c.name;
    }
}

TEST(WebSocketFrameTest, MaskingAtAnyOffsetMatchesBytewiseMasking)
{
    // 77 is a multiple of neither 4 nor 8, so masking done a word at a time would have bytes left
    // over at the end. The values wrap past 255, which gives bytes with the top bit set as well.
    std::string data;
    for (int i = 0; i < 77; ++i)
        data.push_back(static_cast<char>(i * 7));
    // The offset says how far into the key the first byte falls: at offset 3 it is masked with
    // 0x3d and the next one with 0x37. Eight offsets go round the key twice.
    for (size_t offset = 0; offset < 8; ++offset) {
        // applyMask works in place, so each offset needs its own copy of the unmasked data.
        std::string fast = data;
        ws::applyMask(reinterpret_cast<uint8_t*>(&fast[0]), fast.size(), kRfcMask, offset);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(uint8_t(fast[i]), uint8_t(data[i]) ^ kRfcMask[(offset + i) & 3]) << offset << " " << i;
    }
}

// The RFC's streams, read by the side each is meant for, whole and split at
// every byte.
TEST(WebSocketFrameTest, ParsesTheRfcExamplesWholeAndSplitAtEveryByte)
{
    struct Case
    {
        // The side that reads. A Client parser expects unmasked frames, as servers send them, and
        // a Server parser masked ones.
        ws::FrameParser::Role role;
        std::string stream;
        std::string expected;
    };
    const auto client = ws::FrameParser::Role::Client;
    const auto server = ws::FrameParser::Role::Server;
    // A message is reported when its last fragment ends, so the ping that came between "Hel" and
    // "lo" is listed first. A close without a body is reported as 1005, and empty messages still
    // give an event each.
    const std::vector<Case> cases = {
        {client, bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), "1:Hello;"},
        {server, bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), "1:Hello;"},
        // Fragments with a ping between them.
        {client, bytes({0x01, 0x03, 0x48, 0x65, 0x6c, 0x89, 0x01, 0x21, 0x80, 0x02, 0x6c, 0x6f}), "9:!;1:Hello;"},
        {server, bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), "10:Hello;"},
        {client, bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'x'), "2:" + std::string(256, 'x') + ";"},
        {client, bytes({0x88, 0x02, 0x03, 0xE8}), "8:#1000;"},
        {client, bytes({0x88, 0x00}), "8:#1005;"},
        {client, bytes({0x82, 0x00, 0x81, 0x00}), "2:;1:;"},
    };
    for (const Case& c : cases) {
        // Steps of 3 also cut inside a head: the 256-byte frame is split as 82 7E 01 and then 00,
        // between its two length bytes.
        for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
            const Parsed parsed = parse(c.stream, c.role, step);
            EXPECT_TRUE(parsed.ok) << describe(parsed.events);
            EXPECT_EQ(describe(parsed.events), c.expected) << "step " << step;
        }
    }
}

TEST(WebSocketFrameTest, BrokenStreamsFailWithTheirCloseCode)
{
    struct Case
    {
        const char* name;
        std::string stream;
        uint16_t code;
    };
    // All are read in the Client role. The last stream announces 0x200000 bytes, 2 MiB against
    // parse()'s default limit of 1 MiB, and must fail on its head alone, as no payload follows.
    // 0x03ED is 1005; C3 needs a continuation byte, which 28 is not; ED A0 80 would encode U+D800.
    const std::vector<Case> cases = {
        {"reserved bit", bytes({0xC1, 0x00}), ws::kCloseProtocolError},
        {"unknown opcode", bytes({0x83, 0x00}), ws::kCloseProtocolError},
        {"masked frame from a server", bytes({0x81, 0x80, 1, 2, 3, 4}), ws::kCloseProtocolError},
        {"fragmented ping", bytes({0x09, 0x00}), ws::kCloseProtocolError},
        {"ping of 126 bytes", bytes({0x89, 0x7E, 0x00, 0x7E}) + std::string(126, 'p'), ws::kCloseProtocolError},
        {"continuation first", bytes({0x80, 0x00}), ws::kCloseProtocolError},
        {"text inside a fragmented text", bytes({0x01, 0x01, 0x61, 0x81, 0x00}), ws::kCloseProtocolError},
        {"close of one byte", bytes({0x88, 0x01, 0x03}), ws::kCloseProtocolError},
        {"close code 1005", bytes({0x88, 0x02, 0x03, 0xED}), ws::kCloseProtocolError},
        {"text not UTF-8", bytes({0x81, 0x02, 0xC3, 0x28}), ws::kCloseInvalidPayload},
        {"surrogate in text", bytes({0x81, 0x03, 0xED, 0xA0, 0x80}), ws::kCloseInvalidPayload},
        {"length with the top bit", bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 1}), ws::kCloseProtocolError},
        {"message over the limit", bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x20, 0, 0}), ws::kCloseTooBig},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.stream, ws::FrameParser::Role::Client);
        EXPECT_FALSE(parsed.ok) << c.name;
        EXPECT_EQ(parsed.failure, c.code) << c.name;
        // No stream completes a valid message before it breaks, so nothing may be reported:
        // neither the fragment "a" that was already read nor the faulty close itself.
        EXPECT_TRUE(parsed.events.empty()) << c.name;
    }
}

// Every code a peer may send ends the connection cleanly; the reserved ones,
// and those that only stand for what happened locally, break the protocol.
TEST(WebSocketFrameTest, CloseCodesAPeerMaySendAndThoseItMayNot)
{
    // The two lists meet at the edges of the ranges: 1014 is accepted and 1015 refused, 2999
    // refused and 3000 accepted, 4999 accepted and 5000 refused.
    const std::vector<uint16_t> clean = {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010,
                                         1011, 1012, 1013, 1014, 3000, 4000, 4999};
    const std::vector<uint16_t> broken = {0, 999, 1004, 1005, 1006, 1015, 1016, 2000, 2999, 5000, 65535};
    for (uint16_t code : clean) {
        // The code travels high byte first: 1000 becomes 0x03, 0xE8.
        const Parsed parsed = parse(bytes({0x88, 0x02, code >> 8, code & 0xFF}), ws::FrameParser::Role::Client);
        EXPECT_TRUE(parsed.ok) << code;
        EXPECT_EQ(describe(parsed.events), "8:#" + std::to_string(code) + ";");
    }
    for (uint16_t code : broken) {
        const Parsed parsed = parse(bytes({0x88, 0x02, code >> 8, code & 0xFF}), ws::FrameParser::Role::Client);
        EXPECT_FALSE(parsed.ok) << code;
        EXPECT_EQ(parsed.failure, ws::kCloseProtocolError) << code;
    }
}

TEST(WebSocketFrameTest, MidMessageTellsAStreamCutInsideAFrame)
{
    ws::FrameParser parser(ws::FrameParser::Role::Client);
    // The head announces 256 bytes but only 10 follow, so the parser still waits for 246.
    const std::string cut = bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(10, 'z');
    parser.feed(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), [](ws::FrameEvent&) {});
    EXPECT_TRUE(parser.midMessage());
    // Needs a parser of its own: the first would take these bytes as more of its unfinished
    // payload.
    ws::FrameParser whole(ws::FrameParser::Role::Client);
    const std::string frame = bytes({0x81, 0x01, 0x61});
    whole.feed(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), [](ws::FrameEvent&) {});
    EXPECT_FALSE(whole.midMessage());
}

TEST(WebSocketHandshakeTest, UrlForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* resource;
    };
    // A missing port becomes 80 or 443 by scheme, the scheme may be in capitals, an IPv6 host
    // loses its brackets, and a query without a path gets a "/" before it. Spaces and line breaks
    // are refused because the resource goes into the request line, which they would split.
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:9000/chat?room=1", true, false, "127.0.0.1", 9000, "/chat?room=1"},
        {"WSS://example.org", true, true, "example.org", 443, "/"},
        {"ws://[::1]:81?x", true, false, "::1", 81, "/?x"},
        {"ws://h", true, false, "h", 80, "/"},
        {"http://example.org/", false, false, "", 0, ""},
        {"file:///etc/passwd", false, false, "", 0, ""},
        {"ws://", false, false, "", 0, ""},
        {"ws://h:0/", false, false, "", 0, ""},
        {"ws://h:70000/", false, false, "", 0, ""},
        {"ws://h/a b", false, false, "", 0, ""},
        {"ws://h/\r\nX-Injected: 1", false, false, "", 0, ""},
        {"ws://h/#frag", false, false, "", 0, ""},
        {"ws://user@h/", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        ws::Url url;
        // An assertion, because the fields checked below mean something only after a successful
        // parse. For refused URLs the expected fields are fillers that are never compared.
        ASSERT_EQ(ws::parseUrl(c.text, url), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(url.secure, c.secure) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.resource, c.resource) << c.text;
    }
}

TEST(WebSocketHandshakeTest, AnswerChecks)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // Ends after its last header without the blank line, so that a case can add headers before it
    // closes the head.
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    struct Case
    {
        const char* name;
        std::string head;
        std::vector<std::string> offered;
        bool accepted;
    };
    // An extension is refused because the request offers none, as the expected text in the last
    // test shows. A protocol is accepted only if it is among those offered.
    const std::vector<Case> cases = {
        {"the RFC's answer", good + "\r\n", {}, true},
        {"an offered protocol", good + "Sec-WebSocket-Protocol: chat\r\n\r\n", {"superchat", "chat"}, true},
        {"a protocol not offered", good + "Sec-WebSocket-Protocol: other\r\n\r\n", {"chat"}, false},
        {"an extension", good + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n", {}, false},
        {"status 200", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", {}, false},
        {"wrong accept", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: AAAA\r\n\r\n", {}, false},
        {"no upgrade", "HTTP/1.1 101 x\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", {}, false},
    };
    for (const Case& c : cases) {
        ws::HttpHead head;
        // The refused answers must parse as complete heads too, so that the refusal comes from
        // checkAnswer and not from a malformed head.
        ASSERT_EQ(ws::parseHead(c.head.data(), c.head.size(), head), ws::HeadStatus::Complete) << c.name;
        // An empty result from checkAnswer means the answer is accepted.
        EXPECT_EQ(ws::checkAnswer(head, key, c.offered).empty(), c.accepted) << c.name;
    }
}

TEST(WebSocketHandshakeTest, RequestCarriesKeyVersionAndOnlyTokenProtocols)
{
    ws::Url url;
    ASSERT_TRUE(ws::parseUrl("ws://127.0.0.1:8080/chat", url));
    // The second protocol contains a line break and would add a header of its own. It is left out
    // whole, not trimmed, and the others are still joined in order as "chat, v2".
    const std::string request = ws::buildRequest(url, "KEY", {"chat", "bad\r\nX: 1", "v2"});
    EXPECT_EQ(request, "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Protocol: chat, v2\r\n\r\n");
}
