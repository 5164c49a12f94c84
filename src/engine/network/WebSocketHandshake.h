#pragma once

// The opening handshake of RFC 6455 (section 4): the URL forms, the key and
// its accept value, the upgrade request and the checks on the server's
// answer. Pure functions over text, apart from the key's random bytes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cocos2d {
namespace network {
namespace websocket {

struct Url
{
    bool secure = false;    // wss
    std::string host;       // without brackets for IPv6
    uint16_t port = 0;      // 80 / 443 unless given
    std::string resource;   // path and query, at least "/"
    std::string hostHeader; // the Host header's value
};

// ws://host[:port][/path][?query] and wss://...; false for any other scheme,
// a missing host, a bad port, a fragment, or control characters and spaces
// anywhere (they would end up in the request's lines).
bool parseUrl(const std::string& text, Url& out);

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
std::string makeKey();
// base64(SHA-1(key + the protocol's GUID)).
std::string acceptFor(const std::string& key);
std::string base64(const void* data, size_t length);

std::string buildRequest(const Url& url, const std::string& key, const std::vector<std::string>& protocols);

// The head of an HTTP message: its first line and its header fields, names
// lower-cased; a repeated field's values are joined with ", ".
struct HttpHead
{
    std::string startLine;
    std::map<std::string, std::string> fields;
    size_t length = 0; // bytes up to and including the empty line
};

enum class HeadStatus
{
    Incomplete,
    Complete,
    Malformed,
};

constexpr size_t kMaxHeadLength = 16 * 1024;

// Reads a head from the start of `data`: Incomplete until the empty line
// arrives, Malformed past kMaxHeadLength or for a field line without a colon.
HeadStatus parseHead(const char* data, size_t length, HttpHead& out);

// Checks a server's answer: status 101, "Upgrade: websocket", a Connection
// field holding "upgrade", the accept value of `key`, and a protocol, when
// the server names one, that was offered. "" when accepted, else why not.
std::string checkAnswer(const HttpHead& head, const std::string& key, const std::vector<std::string>& protocols);

// True when the comma-separated `list` holds `token` (case-insensitive).
bool listHasToken(const std::string& list, const std::string& token);

} // namespace websocket
} // namespace network
} // namespace cocos2d
