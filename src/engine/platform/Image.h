#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/base/Ref.h"
#include "engine/platform/TexturePixelFormat.h"

namespace cocos2d {

// An image decoded into memory: PNG and JPEG files (recognised by their
// signature, never by their name) or raw RGBA pixels; saved as PNG or JPEG.
// A failed init logs one line, returns false and leaves the image empty.
// Decoding touches no shared state but the two static switches, so worker
// threads may decode their own images.
class Image : public Ref
{
public:
    enum class Format
    {
        JPG,
        PNG,
        TIFF,
        WEBP,
        PVR,
        ETC,
        S3TC,
        ATITC,
        TGA,
        RAW_DATA,
        UNKNOWN
    };

    // Largest side and pixel count a decode accepts; larger declared sizes
    // are refused before anything is allocated. 4096 x 4096 pixels decode to
    // at most 64 MiB (four bytes a pixel): a few hundred kilobytes of PNG
    // cannot ask for more.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 24;

    Image();
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Reads the file through FileUtils and decodes it.
    bool initWithImageFile(const std::string& path);
    bool initWithImageData(const unsigned char* data, ssize_t len);
    // Takes width x height RGBA pixels of 8 bits per component (the only
    // depth accepted); `len` must hold them all.
    bool initWithRawData(const unsigned char* data, ssize_t len, int width, int height, int bitsPerComponent,
                         bool preMulti = false);

    // The pixels, rows top first without padding, in getRenderFormat().
    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    Format getFileType() const { return _fileType; }
    TexturePixelFormat getRenderFormat() const { return _renderFormat; }
    bool hasAlpha() const;
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool isCompressed() const;
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    int getBitPerPixel() const;
    // The full path of the file the image came from; empty for data.
    const std::string& getFilePath() const { return _filePath; }

    // PNG or JPEG by the name's extension (".png", ".jpg", ".jpeg", any
    // case). isToRGB drops the alpha channel; JPEG never keeps it.
    // Premultiplied colours are written straight, as the formats expect.
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    // Whether PNGs with alpha are premultiplied when decoded (default on).
    static void setPNGPremultipliedAlphaEnabled(bool enabled);
    // Whether PVR images count as premultiplied (default off); kept for
    // scripts, as no PVR decoder is built.
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    // The format a file's first bytes announce; UNKNOWN when none does.
    static Format detectFormat(const unsigned char* data, ssize_t len);

private:
    void reset();

    unsigned char* _data = nullptr; // malloc'ed
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    Format _fileType = Format::UNKNOWN;
    TexturePixelFormat _renderFormat = TexturePixelFormat::NONE;
    bool _hasPremultipliedAlpha = false;
    int _numberOfMipmaps = 0;
    std::string _filePath;
};

} // namespace cocos2d
