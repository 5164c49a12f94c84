/*
 * Turns packed input into plain bytes: base64 text is decoded to binary, and a zlib or gzip stream
 * is inflated under a size the caller sets. The three public functions share no state and do not
 * call each other, so a caller can chain them, testing decoded bytes for a compression header
 * before inflating. Each output vector is cleared first, and a failed inflate leaves it empty.
 */
#include "engine/base/ZipUtils.h"

#include <zlib.h>

#include <algorithm>

#include "engine/base/Log.h"

namespace cocos2d {
namespace ZipUtils {

namespace {

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool base64Decode(const char* text, size_t length, std::vector<unsigned char>* out)
{
    out->clear();
    out->reserve(length / 4 * 3);
    unsigned int group = 0;
    int filled = 0;
    int padding = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=')
        {
            ++padding;
            if (padding > 2)
                return false;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding > 0)
            return false;
        // Six bits enter per character, and four characters make three bytes: TWFu gives 19, 22, 5
        // and 46, so group is 0x4D616E, the bytes of Man.
        group = (group << 6) | static_cast<unsigned int>(v);
        if (++filled == 4)
        {
            out->push_back(static_cast<unsigned char>(group >> 16));
            out->push_back(static_cast<unsigned char>(group >> 8));
            out->push_back(static_cast<unsigned char>(group));
            group = 0;
            filled = 0;
        }
    }
    // One leftover character holds six bits, too few for a byte. Two give one byte: TQ gives 19 *
    // 64 + 16 = 1232, and 1232 >> 4 is 77, the letter M.
    if (filled == 1)
        return false;
    if (filled == 2)
        out->push_back(static_cast<unsigned char>(group >> 4));
    else if (filled == 3)
    {
        out->push_back(static_cast<unsigned char>(group >> 10));
        out->push_back(static_cast<unsigned char>(group >> 2));
    }
    return true;
}

bool isCompressed(const unsigned char* data, size_t length)
{
    if (length < 2)
        return false;
    if (data[0] == 0x1f && data[1] == 0x8b)
        return true;
    // A zlib header names method 8 in its low four bits, and its two bytes form a multiple of 31:
    // 0x789c is 30876, or 31 * 996.
    return (data[0] & 0x0f) == 8 && ((data[0] << 8) | data[1]) % 31 == 0;
}

bool inflateBounded(const unsigned char* data, size_t length, size_t maxLength, std::vector<unsigned char>* out)
{
    out->clear();
    z_stream stream{};
    // 32 + 15: accept zlib and gzip headers alike.
    if (inflateInit2(&stream, 32 + 15) != Z_OK)
    {
        log("-----inflate init failed-----");
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    size_t chunk = length * 4 < 4096 ? 4096 : length * 4;
    int rc = Z_OK;
    while (rc != Z_STREAM_END)
    {
        const size_t used = out->size();
        if (used >= maxLength + 1)
            break;
        // The buffer may reach one byte past the bound, so that output which is too long shows:
        // with maxLength 100, a 101st byte fails the checks after the loop.
        const size_t grow = std::min(chunk, maxLength + 1 - used);
        out->resize(used + grow);
        stream.next_out = out->data() + used;
        stream.avail_out = static_cast<uInt>(grow);
        rc = inflate(&stream, Z_NO_FLUSH);
        out->resize(used + grow - stream.avail_out);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
        {
            rc = Z_DATA_ERROR; // truncated stream
            break;
        }
        chunk *= 2;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
    {
        log("-----inflate failed: %s-----", out->size() > maxLength ? "larger than declared" : "damaged stream");
        out->clear();
        return false;
    }
    if (out->size() > maxLength)
    {
        log("-----inflate failed: %s-----", "larger than declared");
        out->clear();
        return false;
    }
    return true;
}

} // namespace ZipUtils
} // namespace cocos2d
