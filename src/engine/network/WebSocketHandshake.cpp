/*
 * Turns a WebSocket URL into an HTTP upgrade request and judges the server's reply to it. The Url
 * filled by parseUrl goes to buildRequest with a key from makeKey; the reply's bytes go to
 * parseHead, and the resulting HttpHead to checkAnswer. No state is kept between calls, so the
 * caller must hold on to the key and the protocol list and pass the same ones to buildRequest and
 * checkAnswer, which recomputes the expected accept value from that key. Field lookups in
 * checkAnswer rely on the lower-cased names parseHead stores.
 */
#include "engine/network/WebSocketHandshake.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace cocos2d {
namespace network {
namespace websocket {

namespace {

// Fixed by RFC 6455: both ends append it to the key before hashing, so any change here makes
// correct servers fail the accept check.
constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool hasControlOrSpace(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// Only the text is lowered, so `prefix` must already be in lower case.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && lower(text.substr(0, n)) == prefix;
}

} // namespace

bool parseUrl(const std::string& text, Url& out)
{
    Url url;
    size_t at;
    if (startsWithNoCase(text, "ws://")) {
        at = 5;
    } else if (startsWithNoCase(text, "wss://")) {
        url.secure = true;
        at = 6;
    } else {
        return false;
    }
    // Checked on the whole text before it is split, because the authority and the resource are
    // later copied verbatim into the request's lines.
    if (hasControlOrSpace(text) || text.find('#') != std::string::npos)
        return false;
    const size_t resourceAt = text.find_first_of("/?", at);
    const std::string authority = text.substr(at, resourceAt == std::string::npos ? std::string::npos : resourceAt - at);
    if (authority.find('@') != std::string::npos)
        return false;
    url.resource = resourceAt == std::string::npos ? "/" : text.substr(resourceAt);
    if (url.resource[0] == '?')
        url.resource.insert(0, "/");

    std::string port;
    // An IPv6 address contains colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" has close = 4, host "::1" and port "8080".
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.find(':');
        // Without a colon the count is npos, which takes the whole authority.
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (url.host.empty())
        return false;
    url.port = url.secure ? 443 : 80;
    if (!port.empty()) {
        // At most five digits get through, so std::stol below can neither throw nor overflow.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        const long number = std::stol(port);
        if (number < 1 || number > 65535)
            return false;
        url.port = static_cast<uint16_t>(number);
    }
    url.hostHeader = authority;
    // Written only on success; a refused URL leaves the caller's `out` untouched.
    out = url;
    return true;
}

std::string base64(const void* data, size_t length)
{
    // Four characters for every started group of three bytes: 16 bytes give 24, 20 give 28.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                        static_cast<const unsigned char*>(data), static_cast<int>(length));
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}

std::string makeKey()
{
    unsigned char nonce[16];
    // An empty key means that no random bytes were available; a caller must test for it before
    // building a request.
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return std::string();
    return base64(nonce, sizeof nonce);
}

std::string acceptFor(const std::string& key)
{
    // The key is hashed as its base64 text, not decoded first.
    const std::string joined = key + kAcceptGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(joined.data(), joined.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1)
        return std::string();
    return base64(digest, digestLength);
}

std::string buildRequest(const Url& url, const std::string& key, const std::vector<std::string>& protocols)
{
    std::string request = "GET " + url.resource + " HTTP/1.1\r\n";
    request += "Host: " + url.hostHeader + "\r\n";
    request += "Upgrade: websocket\r\n";
    request += "Connection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + key + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    // Unusable names are dropped silently: "chat", "a b", "v2" are offered as "chat, v2". If none
    // remains, the header is left out.
    std::string offered;
    for (const std::string& protocol : protocols) {
        // A protocol is a token: anything else could break the request's lines.
        if (protocol.empty() || hasControlOrSpace(protocol) || protocol.find(',') != std::string::npos)
            continue;
        offered += (offered.empty() ? "" : ", ") + protocol;
    }
    if (!offered.empty())
        request += "Sec-WebSocket-Protocol: " + offered + "\r\n";
    request += "\r\n";
    return request;
}

HeadStatus parseHead(const char* data, size_t length, HttpHead& out)
{
    const char* end = nullptr;
    // Written as i + 3 < length so that inputs shorter than four bytes don't underflow.
    for (size_t i = 0; i + 3 < length; ++i) {
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            end = data + i;
            break;
        }
    }
    if (end == nullptr)
        return length > kMaxHeadLength ? HeadStatus::Malformed : HeadStatus::Incomplete;
    // One large read can hold the empty line beyond the limit, so a head that was found is
    // measured too.
    if (size_t(end - data) + 4 > kMaxHeadLength)
        return HeadStatus::Malformed;

    HttpHead head;
    // Bytes past this length are not part of the head; a server's first frames may already follow
    // it.
    head.length = size_t(end - data) + 4;
    const std::string text(data, end);
    size_t lineStart = 0;
    bool first = true;
    // The text excludes the closing empty line, so the last line ends at text.size() and lineStart
    // then moves past it, ending the loop.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            head.startLine = line;
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return HeadStatus::Malformed;
        const std::string name = lower(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        auto found = head.fields.find(name);
        if (found == head.fields.end())
            head.fields.emplace(name, value);
        else
            found->second += ", " + value;
    }
    out = std::move(head);
    return HeadStatus::Complete;
}

bool listHasToken(const std::string& list, const std::string& token)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        // Whole items are compared: "keep-alive, Upgrade" holds "upgrade", while "upgraded" does
        // not match.
        if (lower(trim(list.substr(start, comma - start))) == lower(token))
            return true;
        start = comma + 1;
    }
    return false;
}

std::string checkAnswer(const HttpHead& head, const std::string& key, const std::vector<std::string>& protocols)
{
    // "HTTP/1.1 101 Switching Protocols"
    const size_t space = head.startLine.find(' ');
    if (head.startLine.compare(0, 5, "HTTP/") != 0 || space == std::string::npos ||
        head.startLine.compare(space + 1, 3, "101") != 0)
        return "the server did not switch protocols: " + head.startLine;
    // A missing field reads as an empty string, the same as one sent without a value.
    auto field = [&head](const char* name) {
        auto found = head.fields.find(name);
        return found == head.fields.end() ? std::string() : found->second;
    };
    if (lower(field("upgrade")) != "websocket")
        return "the answer lacks Upgrade: websocket";
    if (!listHasToken(field("connection"), "upgrade"))
        return "the answer lacks Connection: Upgrade";
    // Compared exactly, since case is significant in base64.
    if (field("sec-websocket-accept") != acceptFor(key))
        return "the answer's Sec-WebSocket-Accept does not match the key";
    const std::string chosen = field("sec-websocket-protocol");
    if (!chosen.empty() && std::find(protocols.begin(), protocols.end(), chosen) == protocols.end())
        return "the server chose a protocol that was not offered";
    // buildRequest never offers an extension, so any named here is refused.
    if (!field("sec-websocket-extensions").empty())
        return "the server chose an extension that was not offered";
    return std::string();
}

} // namespace websocket
} // namespace network
} // namespace cocos2d
