/*
 * Builds tile map test data in memory as text and bytes. A layer's GID list goes through
 * littleEndian, for the compressed forms through deflateStream, and then through base64; layerData
 * wraps the result in a <data> element, which tmxMap places inside a complete map. XML and CSV
 * layers skip that chain and print the numbers as decimal text. The functions share no state, so
 * each can also be used alone.
 */
#pragma once

// Writers of the particle and tile map test files: base64, gzip/zlib
// streams, little-endian GID arrays and a TMX map in every layer encoding.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tile_fixtures {

// Joins three bytes into a 24-bit number and cuts it into four 6-bit indexes. One or two bytes
// left at the end are padded with '=': the single byte "A" (65) gives indexes 16 and 16, so
// "QQ==".
inline std::string base64(const std::string& bytes)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for input shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3)
    {
        // The uint8_t casts keep bytes above 0x7f from being sign-extended into the neighbouring
        // bits.
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (i + 1 == bytes.size())
    {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    }
    else if (i + 2 == bytes.size())
    {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// A zlib (gzip = false) or gzip stream of `raw`.
inline std::string deflateStream(const std::string& raw, bool gzip)
{
    // Zeroed, so zlib finds null allocator hooks and uses its own.
    z_stream stream{};
    // 15 window bits give a zlib header and trailer; adding 16 makes zlib write gzip ones instead.
    deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 16 + 15 : 15, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so the one deflate call with Z_FINISH can write the whole stream.
    std::string out(deflateBound(&stream, uLong(raw.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Writes the low byte first by shifting, whatever the host's byte order: GID 258 becomes 02 01 00
// 00.
inline std::string littleEndian(const std::vector<uint32_t>& gids)
{
    std::string out;
    for (uint32_t g : gids)
        for (int s = 0; s < 32; s += 8)
            out.push_back(char((g >> s) & 0xff));
    return out;
}

enum class Encoding
{
    Xml,
    Csv,
    Base64,
    Base64Zlib,
    Base64Gzip,
};

// The <data> element of a layer holding `gids` in `encoding`.
inline std::string layerData(const std::vector<uint32_t>& gids, Encoding encoding)
{
    switch (encoding)
    {
    case Encoding::Xml:
    {
        std::string out = "<data>";
        for (uint32_t g : gids)
            out += "<tile gid=\"" + std::to_string(g) + "\"/>";
        return out + "</data>";
    }
    case Encoding::Csv:
    {
        std::string out = "<data encoding=\"csv\">\n";
        for (size_t i = 0; i < gids.size(); ++i)
            out += std::to_string(gids[i]) + (i + 1 < gids.size() ? "," : "\n");
        return out + "</data>";
    }
    case Encoding::Base64:
        return "<data encoding=\"base64\">" + base64(littleEndian(gids)) + "</data>";
    case Encoding::Base64Zlib:
        return "<data encoding=\"base64\" compression=\"zlib\">" + base64(deflateStream(littleEndian(gids), false)) +
               "</data>";
    case Encoding::Base64Gzip:
        return "<data encoding=\"base64\" compression=\"gzip\">" + base64(deflateStream(littleEndian(gids), true)) +
               "</data>";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// A map of width x height tiles of 8 x 8 pixels with one tileset
// ("tiles.png", 16 x 16 pixels: four tiles) and one layer "ground".
inline std::string tmxMap(int width, int height, const std::string& data, const std::string& orientation = "orthogonal",
                          const std::string& extra = "")
{
    // `data` and `extra` go in verbatim, and the GID count is not compared with width x height.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.0\" orientation=\"" +
           orientation + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" tilewidth=\"8\" tileheight=\"8\">\n"
           " <properties><property name=\"title\" value=\"meadow\"/></properties>\n"
           " <tileset firstgid=\"1\" name=\"ground\" tilewidth=\"8\" tileheight=\"8\">\n"
           "  <image source=\"tiles.png\" width=\"16\" height=\"16\"/>\n"
           "  <tile id=\"2\"><properties><property name=\"solid\" value=\"true\"/></properties></tile>\n"
           " </tileset>\n"
           " <layer name=\"ground\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\">\n"
           "  <properties><property name=\"depth\" value=\"1\"/></properties>\n  " +
           data + "\n </layer>\n" + extra + "</map>\n";
}

} // namespace tile_fixtures
