/*
 * Holds one malloc'ed pixel buffer, filled from PNG or JPEG bytes or from raw RGBA pixels, and
 * writes it back out as PNG or JPEG. Each init function resets the image first and sets the fields
 * only once its checks and decoding have succeeded, so a failure leaves it empty. Files are read
 * through FileUtils and passed on to the in-memory path, where the signature picks the decoder.
 * Saving converts the pixels into a temporary buffer when alpha must go or colours must be
 * unpremultiplied, then encodes and writes them. The premultiplication switches are shared by the
 * whole process.
 */
#include "engine/platform/Image.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/ImageCodecs.h"

namespace cocos2d {

namespace {

// Relaxed access is enough because the flag guards no other data. It is read once per PNG decode,
// so a change leaves images already decoded as they are.
std::atomic<bool> pngPremultipliedAlpha{true};
std::atomic<bool> pvrImagesHavePremultipliedAlpha{false};

constexpr int kJpegQuality = 90;

// The buffer comes from malloc, so it must go back through free and not delete.
struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

bool startsWith(const unsigned char* data, size_t len, size_t offset, const char* magic, size_t magicLen)
{
    // The length is tested first, so memcmp never reads past the data: a 10-byte file checked for
    // a 4-byte magic at offset 8 needs 12 bytes and fails.
    return len >= offset + magicLen && std::memcmp(data + offset, magic, magicLen) == 0;
}

const char* formatName(Image::Format format)
{
    switch (format) {
    case Image::Format::JPG: return "JPEG";
    case Image::Format::PNG: return "PNG";
    case Image::Format::TIFF: return "TIFF";
    case Image::Format::WEBP: return "WebP";
    case Image::Format::PVR: return "PVR";
    case Image::Format::ETC: return "ETC";
    case Image::Format::S3TC: return "S3TC";
    case Image::Format::ATITC: return "ATITC";
    case Image::Format::TGA: return "TGA";
    case Image::Format::RAW_DATA: return "raw";
    case Image::Format::UNKNOWN: break;
    }
    return "unknown";
}

TexturePixelFormat formatForChannels(int channels)
{
    switch (channels) {
    case 1: return TexturePixelFormat::I8;
    case 2: return TexturePixelFormat::AI88;
    case 3: return TexturePixelFormat::RGB888;
    case 4: return TexturePixelFormat::RGBA8888;
    }
    return TexturePixelFormat::NONE;
}

// Zero marks a layout saveToFile cannot write, including the NONE of an empty image.
int channelsOf(TexturePixelFormat format)
{
    switch (format) {
    case TexturePixelFormat::I8: return 1;
    case TexturePixelFormat::AI88: return 2;
    case TexturePixelFormat::RGB888: return 3;
    case TexturePixelFormat::RGBA8888: return 4;
    default: return 0;
    }
}

// Adding a / 2 rounds to the nearest value: c = 64 with a = 128 gives (16320 + 64) / 128 = 128. A
// colour larger than its alpha would exceed 255 and is capped, and zero alpha gives 0 instead of
// dividing by zero.
inline unsigned char divideByAlpha(unsigned c, unsigned a)
{
    return a == 0 ? 0 : static_cast<unsigned char>(std::min(255u, (c * 255 + a / 2) / a));
}

// Returns the extension with its dot, so "Title.PNG" gives ".png". A dot before the last slash
// belongs to a directory, so "shots.v2/title" gives an empty string.
std::string lowerExtension(const std::string& filename)
{
    size_t dot = filename.rfind('.');
    size_t slash = filename.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = filename.substr(dot);
    // The cast matters because tolower is undefined for negative char values, which bytes of UTF-8
    // names can be.
    for (char& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

} // namespace

Image::Image() = default;

Image::~Image()
{
    reset();
}

void Image::reset()
{
    std::free(_data);
    // Nulled so that a later reset or the destructor does not free the buffer twice.
    _data = nullptr;
    _dataLen = 0;
    _width = _height = 0;
    _fileType = Format::UNKNOWN;
    _renderFormat = TexturePixelFormat::NONE;
    _hasPremultipliedAlpha = false;
    _numberOfMipmaps = 0;
    _filePath.clear();
}

bool Image::initWithImageFile(const std::string& path)
{
    reset();
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    // A path that does not resolve becomes empty data, so a missing file and an unreadable one
    // share the failure below.
    Data file = fullPath.empty() ? Data() : FileUtils::getInstance()->getDataFromFile(fullPath);
    if (file.isNull()) {
        log("-----Image: cannot read %s----", path.c_str());
        return false;
    }
    if (!initWithImageData(file.getBytes(), file.getSize()))
        return false;
    // Set only now, because initWithImageData resets the image and would clear it.
    _filePath = fullPath;
    return true;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t len)
{
    reset();
    if (!data || len <= 0) {
        log("-----Image: no image data----");
        return false;
    }
    Format format = detectFormat(data, len);
    image_codecs::Pixels pixels;
    std::string error;
    bool decoded = false;
    switch (format) {
    case Format::PNG:
        decoded = image_codecs::decodePng(data, size_t(len), pngPremultipliedAlpha.load(std::memory_order_relaxed),
                                          &pixels, &error);
        break;
    case Format::JPG:
        decoded = image_codecs::decodeJpeg(data, size_t(len), &pixels, &error);
        break;
    case Format::UNKNOWN:
        log("-----Image: unknown image format----");
        return false;
    // The format was recognised but has no decoder here, so the log can name it.
    default:
        log("-----Image: %s images are not supported----", formatName(format));
        return false;
    }
    if (!decoded) {
        log("-----Image: cannot decode %s: %s----", formatName(format), error.c_str());
        return false;
    }

    // The decoder's malloc'ed buffer now belongs to this image, and reset frees it.
    _data = pixels.data;
    _dataLen = ssize_t(pixels.size());
    _width = pixels.width;
    _height = pixels.height;
    _fileType = format;
    _renderFormat = formatForChannels(pixels.channels);
    _hasPremultipliedAlpha = pixels.premultiplied;
    return true;
}

// The pixels are copied, so the caller keeps its buffer. That buffer must not be this image's own
// getData(), which reset frees before the copy.
bool Image::initWithRawData(const unsigned char* data, ssize_t len, int width, int height, int bitsPerComponent,
                            bool preMulti)
{
    reset();
    if (!data || len <= 0 || width <= 0 || height <= 0 || bitsPerComponent != 8) {
        log("-----Image: invalid raw data (%dx%d, %d bits)----", width, height, bitsPerComponent);
        return false;
    }
    if (const char* refused = image_codecs::refuseSize(uint64_t(width), uint64_t(height))) {
        log("-----Image: raw data refused: %s----", refused);
        return false;
    }
    size_t size = size_t(width) * size_t(height) * 4;
    // Surplus bytes are ignored: a 2x2 image needs 16 bytes, so 15 are refused and of 20 the first
    // 16 are copied.
    if (size_t(len) < size) {
        log("-----Image: raw data too short: %zd bytes for %dx%d----", len, width, height);
        return false;
    }
    _data = static_cast<unsigned char*>(std::malloc(size));
    if (!_data) {
        log("-----Image: out of memory for %dx%d----", width, height);
        return false;
    }
    std::memcpy(_data, data, size);
    _dataLen = ssize_t(size);
    _width = width;
    _height = height;
    _fileType = Format::RAW_DATA;
    _renderFormat = TexturePixelFormat::RGBA8888;
    _hasPremultipliedAlpha = preMulti;
    return true;
}

bool Image::hasAlpha() const
{
    return texturePixelFormatHasAlpha(_renderFormat);
}

bool Image::isCompressed() const
{
    return texturePixelFormatInfo(_renderFormat).compressed;
}

int Image::getBitPerPixel() const
{
    return texturePixelFormatBitsPerPixel(_renderFormat);
}

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    std::string ext = lowerExtension(filename);
    bool png = ext == ".png";
    if (!png && ext != ".jpg" && ext != ".jpeg") {
        log("-----Image: cannot save %s: only .png and .jpg are written----", filename.c_str());
        return false;
    }
    int channels = channelsOf(_renderFormat);
    if (!_data || channels == 0) {
        log("-----Image: cannot save %s: no pixels to write----", filename.c_str());
        return false;
    }

    // Drop alpha when asked (always for JPEG) and undo premultiplication.
    bool alpha = hasAlpha();
    bool keepAlpha = alpha && png && !isToRGB;
    // Needed even when alpha is dropped, or translucent pixels would be saved too dark.
    bool unpremultiply = alpha && _hasPremultipliedAlpha;
    image_codecs::Pixels out;
    out.width = _width;
    out.height = _height;
    // Alpha is the last channel, so dropping it turns 4 channels into RGB and 2 into grey, the two
    // layouts encodeJpeg accepts.
    out.channels = keepAlpha || !alpha ? channels : channels - 1;
    MallocBuffer converted;
    if (out.channels == channels && !unpremultiply) {
        // Nothing to convert, so the encoder reads the image's own pixels. Pixels has no
        // destructor, so this borrowed pointer is not freed.
        out.data = _data;
    } else {
        converted.reset(static_cast<unsigned char*>(std::malloc(out.size())));
        if (!converted) {
            log("-----Image: cannot save %s: out of memory----", filename.c_str());
            return false;
        }
        out.data = converted.get();
        const unsigned char* from = _data;
        unsigned char* to = out.data;
        int colours = alpha ? channels - 1 : channels;
        // A premultiplied RGBA pixel (64, 0, 0, 128) becomes (128, 0, 0) when alpha is dropped and
        // (128, 0, 0, 128) when it is kept. The two pointers advance by different steps when the
        // channel counts differ.
        for (size_t i = 0, n = size_t(_width) * size_t(_height); i < n; ++i, from += channels, to += out.channels) {
            unsigned a = alpha ? from[colours] : 255;
            for (int c = 0; c < colours; ++c)
                to[c] = unpremultiply ? divideByAlpha(from[c], a) : from[c];
            if (keepAlpha)
                to[colours] = static_cast<unsigned char>(a);
        }
    }

    Data file;
    std::string error;
    bool encoded = png ? image_codecs::encodePng(out, &file, &error)
                       : image_codecs::encodeJpeg(out, kJpegQuality, &file, &error);
    if (!encoded) {
        log("-----Image: cannot encode %s: %s----", filename.c_str(), error.c_str());
        return false;
    }
    // The write logs its own failure, with the path and the reason.
    return FileUtils::getInstance()->writeDataToFile(file, filename);
}

void Image::setPNGPremultipliedAlphaEnabled(bool enabled)
{
    pngPremultipliedAlpha.store(enabled, std::memory_order_relaxed);
}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    pvrImagesHavePremultipliedAlpha.store(haveAlphaPremultiplied, std::memory_order_relaxed);
}

// The first matching signature wins. Lengths are passed explicitly because some signatures contain
// zero bytes, where a string length would stop early. In the TGA test the minimum of 26 bytes
// keeps n - 18 from wrapping around.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t len)
{
    if (!data || len <= 0)
        return Format::UNKNOWN;
    size_t n = size_t(len);
    if (startsWith(data, n, 0, "\x89PNG\r\n\x1a\n", 8))
        return Format::PNG;
    if (startsWith(data, n, 0, "\xff\xd8\xff", 3))
        return Format::JPG;
    if (startsWith(data, n, 0, "II*\0", 4) || startsWith(data, n, 0, "MM\0*", 4))
        return Format::TIFF;
    // RIFF also wraps other kinds of file, such as WAV, so the tag at byte 8 has to match too.
    if (startsWith(data, n, 0, "RIFF", 4) && startsWith(data, n, 8, "WEBP", 4))
        return Format::WEBP;
    if (startsWith(data, n, 0, "PVR\x03", 4) || startsWith(data, n, 44, "PVR!", 4))
        return Format::PVR;
    if (startsWith(data, n, 0, "PKM ", 4))
        return Format::ETC;
    if (startsWith(data, n, 0, "DDS ", 4))
        return Format::S3TC;
    if (startsWith(data, n, 0, "\xabKTX 11\xbb\r\n\x1a\n", 12))
        return Format::ATITC;
    // Only TGA 2.0 files carry a signature: a footer.
    if (n >= 26 && startsWith(data, n, n - 18, "TRUEVISION-XFILE.\0", 18))
        return Format::TGA;
    return Format::UNKNOWN;
}

} // namespace cocos2d
