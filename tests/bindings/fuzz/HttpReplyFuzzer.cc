// HTTP replies on untrusted bytes, fed to their readers without a
// connection. The first byte chooses the reader:
//  0: cc.XMLHttpRequest's answer: two bytes of status, then the header block
//     up to the first zero byte, then the body;
//  1: the updater's update information: the whole rest is the body, read
//     through a file:// address, which must come back byte for byte;
//  2: cc.HTTPRequest's intake: two bytes of status, a byte choosing tight
//     caps, then header lines up to the first zero byte, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/network/LuaMinXmlHttpRequest.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "extensions/http/HTTPRequest.h"
#include "game/updater/Updater.h"
#include "support/fuzz/FuzzSupport.h"

using namespace cocos2d;

namespace {

void ReadXmlHttpReply(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const long code = data[0] | (data[1] << 8);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find('\0');
    const std::string header = rest.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : rest.substr(split + 1);

    auto* xhr = new LuaMinXmlHttpRequest();
    xhr->retain(); // the reference a sent request holds, given back by the answer
    auto* request = new network::HttpRequest();
    auto* response = new network::HttpResponse(request);
    request->release();
    response->setCompleted(true);
    response->setSucceed(code >= 200 && code < 300);
    response->setResponseCode(code);
    response->setResponseHeader(std::vector<char>(header.begin(), header.end()));
    response->setResponseData(std::vector<char>(body.begin(), body.end()));
    xhr->handleResponse(0, response);
    response->release();

    if (xhr->getStatus() != code || xhr->getReadyState() != 4 || xhr->getResponseData() != body)
        fuzz_support::Fail("the answer's status, state or body was not kept as it came");
    // Every header listed can be asked for by its name.
    const std::string all = xhr->getAllResponseHeaders();
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end - start);
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || !xhr->getResponseHeader(line.substr(0, colon)))
            fuzz_support::Fail("a listed header cannot be asked for");
        start = end == std::string::npos ? all.size() : end + 1;
    }
    xhr->release();
}

void ReadUpdateInformation(const uint8_t* data, size_t size)
{
    static Updater& updater = *new Updater();
    const std::string path = fuzz_support::WriteInput("update-info", data, size);
    const std::string body = updater.getUpdateInfo(("file://" + path).c_str());
    if (body != std::string(reinterpret_cast<const char*>(data), size))
        fuzz_support::Fail("the update information differs from the body received");
}

// Splits after each '\n', as libcurl hands header lines over.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

void ReadHttpRequestReply(const uint8_t* data, size_t size)
{
    using extra::HTTPRequest;
    if (size < 3)
        return;
    const long code = data[0] | (data[1] << 8);
    const bool tight = data[2] & 1;
    const size_t pieceSize = 1 + data[2] / 2;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t split = rest.find('\0');
    const std::string header = rest.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : rest.substr(split + 1);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < body.size(); at += pieceSize)
        pieces.push_back(body.substr(at, pieceSize));

    const size_t responseCap = HTTPRequest::getMaxResponseSize();
    const size_t decodedCap = HTTPRequest::getMaxDecodedSize();
    if (tight) {
        HTTPRequest::setMaxResponseSize(64);
        HTTPRequest::setMaxDecodedSize(32);
    }
    HTTPRequest* request = HTTPRequest::createWithUrl(static_cast<extra::HTTPRequestObserver*>(nullptr),
                                                      "http://127.0.0.1:9/", 0);
    const bool fits = header.size() <= HTTPRequest::getMaxResponseSize() && body.size() <= HTTPRequest::getMaxDecodedSize();
    if (request && request->receiveReply(code, Lines(header), pieces)) {
        const bool completed = request->getState() == extra::kCCHTTPRequestStateCompleted;
        if (completed != fits)
            fuzz_support::Fail(fits ? "a reply within the caps failed" : "a reply past a cap completed");
        size_t length = 0;
        void* copy = request->getResponseData(&length);
        const std::string kept(copy ? static_cast<const char*>(copy) : "", length);
        std::free(copy);
        const std::string expectedBody = fits ? body : std::string();
        // A reply stopped by a cap keeps no status either.
        if (request->getResponseStatusCode() != (fits ? code : 0) || kept != expectedBody ||
            request->getResponseDataLength() != expectedBody.size() ||
            request->getResponseHeadersString() != (fits ? header : std::string()) ||
            request->getResponseString() != expectedBody.substr(0, expectedBody.find('\0')))
            fuzz_support::Fail("the request kept other than the reply it received");
    }
    HTTPRequest::setMaxResponseSize(responseCap);
    HTTPRequest::setMaxDecodedSize(decodedCap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size == 0 || size > 65536)
        return 0;
    switch (data[0] % 3) {
    case 0: ReadXmlHttpReply(data + 1, size - 1); break;
    case 1: ReadUpdateInformation(data + 1, size - 1); break;
    default: ReadHttpRequestReply(data + 1, size - 1); break;
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
