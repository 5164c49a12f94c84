#include "platform/Iconv.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// How many bytes at `at` make the one character the converter refused; a
// byte that starts no character is refused alone.
using RefusedLength = size_t (*)(const unsigned char* at, size_t left);

size_t refusedUtf8Length(const unsigned char* at, size_t left)
{
    size_t length = 1;
    if (at[0] >= 0xC2 && at[0] <= 0xDF)
        length = 2;
    else if (at[0] >= 0xE0 && at[0] <= 0xEF)
        length = 3;
    else if (at[0] >= 0xF0 && at[0] <= 0xF4)
        length = 4;
    size_t taken = 1;
    while (taken < length && taken < left && (at[taken] & 0xC0) == 0x80)
        ++taken;
    return taken;
}

size_t refusedGbkLength(const unsigned char* at, size_t left)
{
    const bool lead = at[0] >= 0x81 && at[0] <= 0xFE;
    const bool trail = left > 1 && at[1] >= 0x40 && at[1] <= 0xFE && at[1] != 0x7F;
    // A pair of the right shape that names no character goes as a whole, so
    // its second byte is never read as a letter of its own.
    return lead && trail ? 2 : 1;
}

// Converts through `cd`. Without `leaveOut` any refused byte fails the whole
// text; with it the refused character is left out and the rest converted.
bool convertLoop(iconv_t cd, const std::string& text, std::string* out, int* error, RefusedLength leaveOut)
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
        if (leaveOut && failure == EILSEQ && inLeft > 0) {
            const size_t skipped = leaveOut(reinterpret_cast<const unsigned char*>(in), inLeft);
            in += skipped;
            inLeft -= skipped;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (inLeft == 0)
                break;
            continue;
        }
        if (leaveOut && failure == EINVAL) // a character cut off at the end
            break;
        if (error)
            *error = failure;
        return false;
    }
    *out = std::move(result);
    return true;
}

std::string convertLeavingOut(const std::string& text, const char* from, const char* to, RefusedLength leaveOut)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out;
    const bool ok = convertLoop(cd, text, &out, nullptr, leaveOut);
    iconv_close(cd);
    return ok ? out : text;
}

} // namespace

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
    return convertLoop(cd, text, out, error, nullptr);
}

std::string gbkToUtf8(const std::string& gbk)
{
    return convertLeavingOut(gbk, "GBK", "UTF-8", refusedGbkLength);
}

std::string utf8ToGbk(const std::string& utf8)
{
    return convertLeavingOut(utf8, "UTF-8", "GBK", refusedUtf8Length);
}

} // namespace platform
