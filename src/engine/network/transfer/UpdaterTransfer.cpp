/*
 * Performs one blocking libcurl download and hashes byte streams with OpenSSL's SHA-256. Perform
 * hands the request to libcurl's callbacks as their user data, so body and progress reach the
 * caller's functions on the calling thread, and it then turns the curl code and HTTP status into
 * one outcome. Sha256Stream is independent of it: it is fed block by block, finished once, and
 * yields an empty string after a failure, which the digest comparison refuses.
 */
#include "engine/network/transfer/UpdaterTransfer.h"

#include <strings.h>

#include <cctype>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "curl/CurlTransfers.h"
#include "encoding/Hex.h"
#include "engine/base/Log.h"

namespace updater_transfer {
namespace {

// Any result other than the full byte count stops the transfer. Without an onData the bytes are
// counted as taken and dropped.
size_t WriteBody(char* data, size_t size, size_t count, void* userData)
{
    const Request* request = static_cast<const Request*>(userData);
    const size_t total = size * count;
    if (request->onData && !request->onData(data, total))
        return 0; // libcurl ends the transfer with a write error
    return total;
}

int ReportProgress(void* userData, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t)
{
    const Request* request = static_cast<const Request*>(userData);
    if (request->onProgress && !request->onProgress(int64_t(downloadTotal), int64_t(downloadNow)))
        return 1; // aborts the transfer
    return 0;
}

// The letter case of the scheme differs between libcurl releases, hence the case-blind comparison.
// Null, when no scheme is known, counts as not HTTP.
bool IsHttpScheme(const char* scheme)
{
    return scheme && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
}

} // namespace

Outcome Perform(const Request& request)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        cocos2d::log("-----Updater: curl_easy_init failed----");
        return Outcome::NoHandle;
    }
    // libcurl writes into this buffer during the transfer, so it must live as long as the handle
    // uses it. Zeroed, it reads as empty when libcurl writes no message.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // transfers run on worker threads
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L); // an error page is never the body
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    if (request.connectTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    if (request.timeoutMilliseconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMilliseconds);
    // The two options work as a pair: with 1 byte per second and 30 seconds, the transfer ends
    // once its speed stays below 1 byte per second for 30 seconds.
    if (request.stallTimeoutSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.stallBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutSeconds);
    }
    if (request.freshConnect)
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);

    const CURLcode code = curl_easy_perform(curl);
    const std::string refused = curl_transfers::certificateFailure(curl, code, errorBuffer);
    if (!refused.empty())
        cocos2d::log("-----Updater: %s----", refused.c_str());
    // Both values are read before the cleanup, because the scheme string belongs to the handle and
    // is gone with it.
    long status = 0;
    char* scheme = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    // FAILONERROR covers statuses from 400 up, so a 302 still comes back as CURLE_OK and is turned
    // into a failure here. Other schemes have no HTTP status to check.
    const bool statusOk = !IsHttpScheme(scheme) || (status >= 200 && status < 300);
    curl_easy_cleanup(curl);

    if (code != CURLE_OK || !statusOk) {
        if (request.cancel && request.cancel->load()) {
            cocos2d::log("-----Updater: download stopped: the update was cancelled----");
            return Outcome::Failed;
        }
        const std::string reason = request.stopReason ? request.stopReason() : std::string();
        if (reason.empty())
            cocos2d::log("-----Updater: transfer failed, curl error:%d status:%ld----", int(code), status);
        else
            cocos2d::log("-----Updater: transfer failed, curl error:%d status:%ld, %s----", int(code), status,
                         reason.c_str());
        return Outcome::Failed;
    }
    return Outcome::Completed;
}

bool IsHttps(const std::string& url)
{
    return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
}

} // namespace updater_transfer

// `ready` is true only between a successful init and the finish or the first OpenSSL error.
struct Sha256Stream::Impl {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ready = false;
};

Sha256Stream::Sha256Stream() : _impl(new Impl)
{
    _impl->ready = _impl->context && EVP_DigestInit_ex(_impl->context, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(_impl->context);
    delete _impl;
}

void Sha256Stream::Update(const void* data, size_t size)
{
    // One failed update clears `ready` for good: a digest with a gap in its input is never handed
    // out.
    if (_impl->ready && EVP_DigestUpdate(_impl->context, data, size) != 1)
        _impl->ready = false;
}

std::string Sha256Stream::FinishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!_impl->ready || EVP_DigestFinal_ex(_impl->context, digest, &length) != 1)
        return std::string(); // matches no digest
    _impl->ready = false;
    return encoding::lowerHex(digest, length);
}

bool Sha256Stream::IsHexDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    // The cast matters: isxdigit is undefined for negative values, which a plain char above 127
    // can be.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool Sha256Stream::SameDigest(const std::string& a, const std::string& b)
{
    // Both sides must be well-formed first, so two empty strings from failed streams do not count
    // as equal.
    return IsHexDigest(a) && IsHexDigest(b) && strcasecmp(a.c_str(), b.c_str()) == 0;
}
