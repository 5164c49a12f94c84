// The libcurl API, forwarded to libcurl.so.4 opened on the first call. The
// programs link this instead of libcurl itself: libcurl brings about thirty
// libraries (TLS, LDAP, SSH, Kerberos, HTTP/2, IDN ...), and loading them at
// exec delayed every start-up, including those that never download.
// Each function finds its libcurl counterpart once; without libcurl every
// call fails the way libcurl reports an error of its own.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

void* library()
{
    static void* handle = [] {
        void* opened = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!opened)
            std::fprintf(stderr, "libcurl could not be loaded: %s\n", dlerror());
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

// FORWARD(result, name, (parameters), (arguments), result without libcurl)
#define FORWARD(result, name, parameters, arguments, failed)                             \
    result name parameters                                                                \
    {                                                                                     \
        static const auto real = resolve<result(*) parameters>(#name);                    \
        return real ? real arguments : failed;                                            \
    }
#define FORWARD_VOID(name, parameters, arguments)                                         \
    void name parameters                                                                  \
    {                                                                                     \
        static const auto real = resolve<void(*) parameters>(#name);                      \
        if (real)                                                                         \
            real arguments;                                                               \
    }

extern "C" {

FORWARD(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
FORWARD_VOID(curl_global_cleanup, (void), ())
FORWARD(char*, curl_version, (void), (), const_cast<char*>(kMissing))
FORWARD(curl_version_info_data*, curl_version_info, (CURLversion stamp), (stamp), nullptr)
FORWARD_VOID(curl_free, (void* p), (p))
FORWARD(time_t, curl_getdate, (const char* date, const time_t* unused), (date, unused), -1)

FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text), (list, text), nullptr)
FORWARD_VOID(curl_slist_free_all, (struct curl_slist * list), (list))

FORWARD(CURL*, curl_easy_init, (void), (), nullptr)
FORWARD(CURLcode, curl_easy_perform, (CURL * curl), (curl), CURLE_FAILED_INIT)
FORWARD_VOID(curl_easy_cleanup, (CURL * curl), (curl))
FORWARD(CURL*, curl_easy_duphandle, (CURL * curl), (curl), nullptr)
FORWARD_VOID(curl_easy_reset, (CURL * curl), (curl))
FORWARD(CURLcode, curl_easy_pause, (CURL * curl, int bitmask), (curl, bitmask), CURLE_FAILED_INIT)
FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code), kMissing)
FORWARD(char*, curl_easy_escape, (CURL * curl, const char* text, int length), (curl, text, length), nullptr)
FORWARD(char*, curl_easy_unescape, (CURL * curl, const char* text, int length, int* outLength),
        (curl, text, length, outLength), nullptr)

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    static const auto real = resolve<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    if (!real)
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
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*); // every piece of information is written through a pointer
    va_end(args);
    return real(curl, info, out);
}

FORWARD(CURLM*, curl_multi_init, (void), (), nullptr)
FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running), CURLM_INTERNAL_ERROR)
FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)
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
    if (!real)
        return CURLM_INTERNAL_ERROR;
    va_list args;
    va_start(args, option);
    const CURLMcode code = withOptionValue(option, args, [&](auto value) { return real(multi, option, value); });
    va_end(args);
    return code;
}

FORWARD(CURLSH*, curl_share_init, (void), (), nullptr)
FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share), CURLSHE_NOT_BUILT_IN)
FORWARD(const char*, curl_share_strerror, (CURLSHcode code), (code), kMissing)

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    static const auto real = resolve<CURLSHcode (*)(CURLSH*, CURLSHoption, ...)>("curl_share_setopt");
    if (!real)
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
FORWARD_VOID(curl_mime_free, (curl_mime * mime), (mime))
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
FORWARD_VOID(curl_url_cleanup, (CURLU * url), (url))
FORWARD(CURLU*, curl_url_dup, (CURLU * url), (url), nullptr)
FORWARD(CURLUcode, curl_url_get, (CURLU * url, CURLUPart what, char** part, unsigned int flags),
        (url, what, part, flags), CURLUE_OUT_OF_MEMORY)
FORWARD(CURLUcode, curl_url_set, (CURLU * url, CURLUPart what, const char* part, unsigned int flags),
        (url, what, part, flags), CURLUE_OUT_OF_MEMORY)
FORWARD(const char*, curl_url_strerror, (CURLUcode code), (code), kMissing)

} // extern "C"
