// The libcurl API, forwarded to libcurl.so.4 opened on the first call. The
// programs link this instead of libcurl itself: libcurl brings about thirty
// libraries (TLS, LDAP, SSH, Kerberos, HTTP/2, IDN ...), and loading them at
// exec delayed every start-up, including those that never download.
// Each function finds its libcurl counterpart once; without libcurl every
// call fails the way libcurl reports an error of its own.
//
// Every call passes a gate that the program's end closes (see
// CurlTransfers.h): a call after that fails like a call without libcurl, and
// the end waits for the calls inside to return. Calls that only free (a
// handle's cleanup, a list's free) still pass until the end is over: the
// threads it joins free what their transfers held while the TLS library is
// alive. curl_easy_perform runs its transfer on a multi handle of its own, so
// that the end can wake it at once instead of waiting out a poll.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "curl/CurlTransfers.h"

namespace {

// How long the end waits for calls inside libcurl (a client's callback may
// block) before it goes on regardless.
constexpr auto kExitWaitLimit = std::chrono::seconds(5);

struct Gate
{
    std::mutex mutex;
    std::condition_variable left;
    int inside = 0;     // calls inside libcurl, nested ones included
    bool closed = false;  // no new work: the end has begun
    bool drained = false; // nothing at all: the end is over, the TLS library goes next
    std::vector<CURLM*> performing;  // woken when the gate closes
    std::vector<void (*)()> joins;   // run when the gate closes
};

// Never destroyed: calls may come from exit-time code.
Gate& gate()
{
    static Gate* const instance = new Gate();
    return *instance;
}

// Calls inside libcurl made by this thread (a callback may call libcurl).
thread_local int t_inside = 0;

// What a call does, for the gate: starts or runs work, or only frees.
enum class CallKind { Work, Release };

// Held for the length of one call into libcurl; false once the gate is closed
// to the call's kind.
class Pass
{
public:
    explicit Pass(CallKind kind = CallKind::Work)
    {
        Gate& g = gate();
        std::lock_guard<std::mutex> lock(g.mutex);
        if (kind == CallKind::Work ? g.closed : g.drained)
            return;
        ++g.inside;
        ++t_inside;
        _open = true;
    }
    ~Pass()
    {
        if (!_open)
            return;
        Gate& g = gate();
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.inside;
        --t_inside;
        if (g.closed)
            g.left.notify_all();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return _open; }

private:
    bool _open = false;
};

void stopAtExit()
{
    curl_transfers::stopForExit();
}

void* library()
{
    static void* handle = [] {
        void* opened = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!opened) {
            std::fprintf(stderr, "libcurl could not be loaded: %s\n", dlerror());
            return opened;
        }
        // The TLS library registers its exit-time cleanup when it is first
        // set up; ours, registered after it, runs before it.
        using InitSsl = int (*)(uint64_t, const void*);
        if (auto initSsl = reinterpret_cast<InitSsl>(dlsym(opened, "OPENSSL_init_ssl")))
            initSsl(0, nullptr);
        if (auto init = reinterpret_cast<CURLcode (*)(long)>(dlsym(opened, "curl_global_init")))
            init(CURL_GLOBAL_DEFAULT);
        std::atexit(stopAtExit);
        return opened;
    }();
    return handle;
}

template <class Function>
Function resolve(const char* name)
{
    void* handle = library();
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

const char kMissing[] = "libcurl is not available";

// The value of a variadic option, passed on with the type its option
// number announces (curl numbers options by the type of their value).
template <class Call, class Option>
auto withOptionValue(Option option, va_list args, Call call)
{
    const long kind = static_cast<long>(option) / 10000 * 10000;
    if (kind == CURLOPTTYPE_LONG)
        return call(va_arg(args, long));
    if (kind == CURLOPTTYPE_OFF_T)
        return call(va_arg(args, curl_off_t));
    return call(va_arg(args, void*));
}

} // namespace

namespace {

// A bundle of trusted certificates named by the environment, or null.
const char* trustedBundleFromEnvironment()
{
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        const char* file = std::getenv(name);
        if (file && *file)
            return file;
    }
    return nullptr;
}

// What every easy handle gets: the bundle the environment names, and an
// end that never waits for a name lookup. libcurl looks names up on a thread
// of its own; a transfer stopped while it waits would join that thread, for
// as long as the name server takes to give up, unless told to leave it.
void setUpHandle(CURL* curl)
{
    static const auto setopt = resolve<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    if (!curl || !setopt)
        return;
    setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    if (const char* bundle = trustedBundleFromEnvironment())
        setopt(curl, CURLOPT_CAINFO, bundle);
}

// One transfer on a multi handle of its own, woken when the gate closes.
CURLcode performWakeable(CURL* curl)
{
    static const auto multiInit = resolve<CURLM* (*)()>("curl_multi_init");
    static const auto add = resolve<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_add_handle");
    static const auto remove = resolve<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_remove_handle");
    static const auto perform = resolve<CURLMcode (*)(CURLM*, int*)>("curl_multi_perform");
    static const auto poll = resolve<CURLMcode (*)(CURLM*, curl_waitfd*, unsigned, int, int*)>("curl_multi_poll");
    static const auto infoRead = resolve<CURLMsg* (*)(CURLM*, int*)>("curl_multi_info_read");
    static const auto cleanup = resolve<CURLMcode (*)(CURLM*)>("curl_multi_cleanup");
    if (!multiInit || !add || !remove || !perform || !poll || !infoRead || !cleanup)
        return CURLE_FAILED_INIT;
    CURLM* multi = multiInit();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.performing.push_back(multi);
    }
    CURLcode result = CURLE_FAILED_INIT; // e.g. the handle is already in a transfer
    if (add(multi, curl) == CURLM_OK) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(g.mutex);
                if (g.closed) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
            }
            int running = 0;
            const CURLMcode code = perform(multi, &running);
            if (code != CURLM_OK) {
                result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
                break;
            }
            if (running == 0) {
                result = CURLE_OK;
                int left = 0;
                while (CURLMsg* message = infoRead(multi, &left)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                        result = message->data.result;
                }
                break;
            }
            poll(multi, nullptr, 0, 1000, nullptr);
        }
        remove(multi, curl);
    }
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.performing.erase(std::find(g.performing.begin(), g.performing.end(), multi));
    }
    cleanup(multi);
    return result;
}

} // namespace

namespace curl_transfers {

void prepare()
{
    library();
}

void joinAtExit(void (*join)())
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.closed)
        g.joins.push_back(join);
}

bool stopping()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.closed;
}

void wakeTransfers()
{
    static const auto wakeup = resolve<CURLMcode (*)(CURLM*)>("curl_multi_wakeup");
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    // A multi handle stays listed until its transfer has left the loop.
    for (CURLM* multi : g.performing)
        if (wakeup)
            wakeup(multi);
}

std::string certificateFailure(CURL* curl, CURLcode code, const char* errorBuffer)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        break;
    default:
        return std::string();
    }
    std::string host = "the server";
    char* address = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address) {
        if (CURLU* url = curl_url()) {
            char* name = nullptr;
            if (curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK &&
                curl_url_get(url, CURLUPART_HOST, &name, 0) == CURLUE_OK && name) {
                host = name;
                curl_free(name);
            }
            curl_url_cleanup(url);
        }
    }
    const char* why = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
    return "certificate of " + host + " refused: " + why;
}

void stopForExit()
{
    static const auto wakeup = resolve<CURLMcode (*)(CURLM*)>("curl_multi_wakeup");
    Gate& g = gate();
    std::vector<void (*)()> joins;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (g.closed)
            return;
        g.closed = true;
        // A multi handle stays listed until its transfer has left the loop.
        for (CURLM* multi : g.performing)
            if (wakeup)
                wakeup(multi);
        joins.swap(g.joins);
    }
    for (auto join = joins.rbegin(); join != joins.rend(); ++join)
        (*join)();
    std::unique_lock<std::mutex> lock(g.mutex);
    g.left.wait_for(lock, kExitWaitLimit, [&] { return g.inside == t_inside; });
    g.drained = true;
}

} // namespace curl_transfers

// FORWARD(result, name, (parameters), (arguments), result without libcurl);
// the _RELEASE forms are for calls that only free: they pass until the end
// is over.
#define FORWARD_AS(kind, result, name, parameters, arguments, failed)                    \
    result name parameters                                                                \
    {                                                                                     \
        static const auto real = resolve<result(*) parameters>(#name);                    \
        const Pass pass(kind);                                                            \
        return real && pass ? real arguments : failed;                                    \
    }
#define FORWARD_VOID_AS(kind, name, parameters, arguments)                                \
    void name parameters                                                                  \
    {                                                                                     \
        static const auto real = resolve<void(*) parameters>(#name);                      \
        const Pass pass(kind);                                                            \
        if (real && pass)                                                                 \
            real arguments;                                                               \
    }
#define FORWARD(...) FORWARD_AS(CallKind::Work, __VA_ARGS__)
#define FORWARD_VOID(...) FORWARD_VOID_AS(CallKind::Work, __VA_ARGS__)
#define FORWARD_RELEASE(...) FORWARD_AS(CallKind::Release, __VA_ARGS__)
#define FORWARD_RELEASE_VOID(...) FORWARD_VOID_AS(CallKind::Release, __VA_ARGS__)

extern "C" {

FORWARD(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
FORWARD_VOID(curl_global_cleanup, (void), ())
FORWARD(char*, curl_version, (void), (), const_cast<char*>(kMissing))
FORWARD(curl_version_info_data*, curl_version_info, (CURLversion stamp), (stamp), nullptr)
FORWARD_RELEASE_VOID(curl_free, (void* p), (p))
FORWARD(time_t, curl_getdate, (const char* date, const time_t* unused), (date, unused), -1)

FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text), (list, text), nullptr)
FORWARD_RELEASE_VOID(curl_slist_free_all, (struct curl_slist * list), (list))

CURL* curl_easy_init(void)
{
    static const auto real = resolve<CURL* (*)()>("curl_easy_init");
    const Pass pass;
    if (!real || !pass)
        return nullptr;
    CURL* curl = real();
    setUpHandle(curl);
    return curl;
}

CURLcode curl_easy_perform(CURL* curl)
{
    const Pass pass;
    if (!pass)
        return CURLE_ABORTED_BY_CALLBACK;
    return performWakeable(curl);
}

FORWARD_RELEASE_VOID(curl_easy_cleanup, (CURL * curl), (curl))
FORWARD(CURL*, curl_easy_duphandle, (CURL * curl), (curl), nullptr)

void curl_easy_reset(CURL* curl)
{
    static const auto real = resolve<void (*)(CURL*)>("curl_easy_reset");
    const Pass pass;
    if (!real || !pass)
        return;
    real(curl);
    setUpHandle(curl);
}
FORWARD(CURLcode, curl_easy_pause, (CURL * curl, int bitmask), (curl, bitmask), CURLE_FAILED_INIT)
FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code), kMissing)
FORWARD(char*, curl_easy_escape, (CURL * curl, const char* text, int length), (curl, text, length), nullptr)
FORWARD(char*, curl_easy_unescape, (CURL * curl, const char* text, int length, int* outLength),
        (curl, text, length, outLength), nullptr)

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    static const auto real = resolve<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    const Pass pass;
    if (!real || !pass)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    const CURLcode code = withOptionValue(option, args, [&](auto value) { return real(curl, option, value); });
    va_end(args);
    return code;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    static const auto real = resolve<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    const Pass pass;
    if (!real || !pass)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*); // every piece of information is written through a pointer
    va_end(args);
    return real(curl, info, out);
}

FORWARD(CURLM*, curl_multi_init, (void), (), nullptr)
FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_INTERNAL_ERROR)
FORWARD_RELEASE(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running), CURLM_INTERNAL_ERROR)
FORWARD_RELEASE(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)
FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left), nullptr)
FORWARD(CURLMcode, curl_multi_poll,
        (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready),
        (multi, extra, count, timeoutMs, ready), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_wait,
        (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready),
        (multi, extra, count, timeoutMs, ready), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_timeout, (CURLM * multi, long* timeoutMs), (multi, timeoutMs), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_fdset, (CURLM * multi, fd_set* read, fd_set* write, fd_set* error, int* maxFd),
        (multi, read, write, error, maxFd), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_socket_action, (CURLM * multi, curl_socket_t socket, int mask, int* running),
        (multi, socket, mask, running), CURLM_INTERNAL_ERROR)
FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code), kMissing)

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...)
{
    static const auto real = resolve<CURLMcode (*)(CURLM*, CURLMoption, ...)>("curl_multi_setopt");
    const Pass pass;
    if (!real || !pass)
        return CURLM_INTERNAL_ERROR;
    va_list args;
    va_start(args, option);
    const CURLMcode code = withOptionValue(option, args, [&](auto value) { return real(multi, option, value); });
    va_end(args);
    return code;
}

FORWARD(CURLSH*, curl_share_init, (void), (), nullptr)
FORWARD_RELEASE(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share), CURLSHE_NOT_BUILT_IN)
FORWARD(const char*, curl_share_strerror, (CURLSHcode code), (code), kMissing)

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    static const auto real = resolve<CURLSHcode (*)(CURLSH*, CURLSHoption, ...)>("curl_share_setopt");
    const Pass pass;
    if (!real || !pass)
        return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    // Share options take an int, a function or a pointer: each fills one
    // 64-bit argument slot, which is passed on whole.
    void* value = va_arg(args, void*);
    va_end(args);
    return real(share, option, value);
}

FORWARD(curl_mime*, curl_mime_init, (CURL * curl), (curl), nullptr)
FORWARD_RELEASE_VOID(curl_mime_free, (curl_mime * mime), (mime))
FORWARD(curl_mimepart*, curl_mime_addpart, (curl_mime * mime), (mime), nullptr)
FORWARD(CURLcode, curl_mime_name, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_filename, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_type, (curl_mimepart * part, const char* type), (part, type), CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_encoder, (curl_mimepart * part, const char* encoding), (part, encoding),
        CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_data, (curl_mimepart * part, const char* data, size_t size), (part, data, size),
        CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_filedata, (curl_mimepart * part, const char* file), (part, file), CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_headers, (curl_mimepart * part, struct curl_slist* headers, int takeOwnership),
        (part, headers, takeOwnership), CURLE_FAILED_INIT)
FORWARD(CURLcode, curl_mime_subparts, (curl_mimepart * part, curl_mime* subparts), (part, subparts),
        CURLE_FAILED_INIT)

FORWARD(CURLU*, curl_url, (void), (), nullptr)
FORWARD_RELEASE_VOID(curl_url_cleanup, (CURLU * url), (url))
FORWARD(CURLU*, curl_url_dup, (CURLU * url), (url), nullptr)
FORWARD(CURLUcode, curl_url_get, (CURLU * url, CURLUPart what, char** part, unsigned int flags),
        (url, what, part, flags), CURLUE_OUT_OF_MEMORY)
FORWARD(CURLUcode, curl_url_set, (CURLU * url, CURLUPart what, const char* part, unsigned int flags),
        (url, what, part, flags), CURLUE_OUT_OF_MEMORY)
FORWARD(const char*, curl_url_strerror, (CURLUcode code), (code), kMissing)

} // extern "C"
