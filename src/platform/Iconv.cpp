#include "platform/Iconv.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

bool convertEncoding(const std::string& text, const char* from, const char* to, std::string* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    const bool ok = convertWith(cd, text, out);
    iconv_close(cd);
    return ok;
}

bool convertWith(iconv_t cd, const std::string& text, std::string* out, int* error)
{
    std::string result;
    // Every conversion between GBK and UTF-8 grows by at most 2x; grow the
    // buffer anyway if iconv asks for more room.
    std::string buffer(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (true) {
        char* outPtr = &buffer[0];
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        const int failure = errno;
        result.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (failure == E2BIG)
            continue;
        if (error)
            *error = failure;
        return false;
    }
    *out = std::move(result);
    return true;
}

std::string gbkToUtf8(const std::string& gbk)
{
    std::string out;
    return convertEncoding(gbk, "GBK", "UTF-8", &out) ? out : gbk;
}

std::string utf8ToGbk(const std::string& utf8)
{
    std::string out;
    return convertEncoding(utf8, "UTF-8", "GBK", &out) ? out : utf8;
}

} // namespace platform
