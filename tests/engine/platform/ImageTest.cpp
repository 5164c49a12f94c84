/*
 * Builds PNG and JPEG files in memory, decodes them with Image and compares the result with pixels
 * worked out separately from the same description. A PngSpec takes two paths: through
 * patternSamples and buildPng into the decoder, and through expectedPixels into the reference, so
 * no image files are stored. Damaged, cut, oversized and unsupported input goes through
 * expectRefused, which wants one log line and an empty image. Further tests cover raw pixels,
 * files on disk, saving and reading back, and the table of pixel formats. The switch for
 * premultiplied alpha is shared by the whole process, so it is set before a decode and put back
 * after each ImageTest.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImageFixture.h"
#include "engine/platform/Image.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using cocos2d::Image;
using cocos2d::TexturePixelFormat;
using namespace image_fixtures;

namespace {

// The pointer borrows the string's memory and is valid only while the string lives and is not
// changed. A temporary passed within a call lasts until that call is done.
const unsigned char* bytesOf(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Copies the pixels out, so they can be compared after the image has changed or gone. An empty
// image, with null data and length 0, gives an empty vector.
std::vector<uint8_t> dataOf(const Image& image)
{
    return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataLen());
}

// Palette of n distinct colours.
std::vector<uint8_t> palette(int n)
{
    // The casts wrap modulo 256: entry 7 has red 7 * 37 + 5 = 264, stored as 8. As 37 is odd, red
    // alone takes 256 different values over 256 entries, which keeps the colours distinct at every
    // palette size used here.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < n; ++i) {
        rgb.push_back(uint8_t(i * 37 + 5));
        rgb.push_back(uint8_t(255 - i * 11));
        rgb.push_back(uint8_t(i * 97));
    }
    return rgb;
}

// Alpha for the first n/2 + 1 palette entries: 0, 255, then a spread.
std::vector<uint8_t> paletteAlpha(int n)
{
    // The list is shorter than the palette on purpose: 16 colours get 9 alphas, 256 get 129. The
    // entries without one must decode as opaque, which expectedPixels fills in. Entry 2 is 2 * 61
    // + 3 = 125, a value in between, so blending is tested too.
    std::vector<uint8_t> alpha{0, 255};
    for (int i = 2; i < n / 2 + 1; ++i)
        alpha.push_back(uint8_t(i * 61 + 3));
    return alpha;
}

// tRNS for grey and RGB: the stored samples of pixel (2, 1), big-endian.
std::vector<uint8_t> keyColourOf(const PngSpec& spec)
{
    // Taking the key from a pixel of the image itself makes sure that at least one pixel turns
    // transparent. The image must be at least 3 wide and 2 high for pixel (2, 1) to exist.
    Samples samples = patternSamples(spec);
    int channels = pngChannels(spec.colorType);
    std::vector<uint8_t> trns;
    for (int c = 0; c < channels; ++c) {
        uint16_t v = samples[(1 * spec.width + 2) * channels + c];
        // Each channel takes two bytes whatever the depth, so grey gives 2 bytes and RGB gives 6.
        // At depth 8 the first of each pair is 0.
        trns.push_back(uint8_t(v >> 8));
        trns.push_back(uint8_t(v & 0xff));
    }
    return trns;
}

// The default size of 9 by 7 is no multiple of 8, so rows of small samples end inside a byte: 9
// pixels at 1 bit need one bit of a second byte.
PngSpec spec(int colorType, int depth, bool interlaced = false, uint32_t width = 9, uint32_t height = 7)
{
    PngSpec s;
    s.colorType = colorType;
    s.depth = depth;
    s.interlaced = interlaced;
    s.width = width;
    s.height = height;
    // One colour for each value a sample can take, 2, 4, 16 or 256, so no sample points past the
    // palette.
    if (colorType == kPalette)
        s.palette = palette(1 << depth);
    return s;
}

// Works on a copy and returns it. For a palette image the palette has to be filled in already, as
// spec() does, because its size decides the number of alphas. The other kinds get a key colour.
PngSpec withTransparency(PngSpec s)
{
    s.trns = s.colorType == kPalette ? paletteAlpha(int(s.palette.size() / 3)) : keyColourOf(s);
    return s;
}

// 16-bit samples keep their high byte. Smaller ones are spread over 0 to 255: at depth 4 a sample
// of 9 becomes 9 * 255 / 15 = 153. The division leaves no remainder at depths 1, 2, 4 and 8, and
// at 8 the sample stays as it is.
uint8_t to8Bits(uint16_t sample, int depth)
{
    if (depth == 16)
        return uint8_t(sample >> 8);
    return uint8_t(sample * 255 / ((1 << depth) - 1));
}

// Adding 127 rounds to the nearest value: 200 at alpha 10 is 2127 / 255 = 8. Alpha 255 gives the
// colour back unchanged and alpha 0 gives 0.
uint8_t premultiplied(uint8_t c, uint8_t a)
{
    return uint8_t((c * a + 127) / 255);
}

// What any correct decoder gives for the file `s` describes: 8-bit samples, transparency as
// an alpha channel, optionally premultiplied.
std::vector<uint8_t> expectedPixels(const PngSpec& s, bool premultiply, int* channelsOut)
{
    // The reference works on whole samples, one per channel in row order, and so knows nothing of
    // bit packing or interlacing. The same pixels are expected however the file stores them.
    Samples samples = patternSamples(s);
    int stored = pngChannels(s.colorType);
    // Only grey and RGB use the transparency bytes as a key colour. In a palette image they are
    // alphas, one per entry.
    bool keyed = !s.trns.empty() && s.colorType != kPalette;
    std::vector<uint8_t> out;
    int channels = 0;
    for (size_t p = 0; p < size_t(s.width) * s.height; ++p) {
        const uint16_t* px = &samples[p * stored];
        std::vector<uint8_t> pixel;
        if (s.colorType == kPalette) {
            pixel.assign(&s.palette[px[0] * 3], &s.palette[px[0] * 3] + 3);
            // Entries past the end of the alpha list are opaque. Once there is a list, every pixel
            // gets a fourth byte, even an opaque one.
            if (!s.trns.empty())
                pixel.push_back(px[0] < s.trns.size() ? s.trns[px[0]] : 255);
        } else {
            // Stays true only while every channel equals its key. The stored samples are compared,
            // before they are cut to 8 bits, so two 16-bit colours that differ in the low byte
            // alone are kept apart.
            bool isKey = keyed;
            for (int c = 0; c < stored; ++c) {
                pixel.push_back(to8Bits(px[c], s.depth));
                if (keyed)
                    isKey = isKey && px[c] == ((s.trns[2 * c] << 8) | s.trns[2 * c + 1]);
            }
            if (keyed)
                pixel.push_back(isKey ? 0 : 255);
        }
        bool alpha = s.colorType == kGreyAlpha || s.colorType == kRgba || !s.trns.empty();
        // The bound c + 1 leaves out the last byte, the alpha itself. A pixel that matches the key
        // has alpha 0 and so becomes all zeros.
        if (alpha && premultiply)
            for (size_t c = 0; c + 1 < pixel.size(); ++c)
                pixel[c] = premultiplied(pixel[c], pixel.back());
        // The count is the same for each pixel of an image, so the last one seen stands for all.
        // It tells the caller which format and bit count to expect.
        channels = int(pixel.size());
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    *channelsOut = channels;
    return out;
}

// Accepts 1 to 4 channels and indexes the table with one less. Grey with a key colour has 2 and so
// is expected as AI88.
TexturePixelFormat formatFor(int channels)
{
    static const TexturePixelFormat kFormats[] = {TexturePixelFormat::I8, TexturePixelFormat::AI88,
                                                  TexturePixelFormat::RGB888, TexturePixelFormat::RGBA8888};
    return kFormats[channels - 1];
}

class ImageTest : public ::testing::Test
{
protected:
    // The setting is static, so a test that turns it off would change what later tests decode.
    // gtest runs TearDown even when an ASSERT has ended the test early, which makes this the place
    // to restore it.
    void TearDown() override { Image::setPNGPremultipliedAlphaEnabled(true); }

    // Decoding `file` fails with exactly one log line and leaves `image` empty.
    static void expectRefused(Image& image, const std::string& file, const char* reason = nullptr)
    {
        // A new capture for each call, so the count below covers this one decode, also when the
        // caller refuses hundreds of files in a loop.
        LogCapture log;
        EXPECT_FALSE(image.initWithImageData(bytesOf(file), ssize_t(file.size())));
        EXPECT_EQ(log.lines().size(), 1u);
        if (reason) {
            EXPECT_TRUE(log.contains(reason)) << (log.lines().empty() ? "" : log.lines()[0]);
        }
        // These hold for a new image and also for one that held pixels before: a refusal must
        // reset it, not merely report failure.
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(image.getDataLen(), 0);
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_EQ(image.getFileType(), Image::Format::UNKNOWN);
    }
};

struct PngCase
{
    // Becomes the end of the test's name in gtest, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    PngSpec spec;
};

std::vector<PngCase> pngCases()
{
    // Besides the plain kinds, the list holds sizes that strain interlacing. A 1x1 image has
    // pixels in the first of the seven passes only, and at a width of 3 the second pass, which
    // starts at column 4, is empty. The last entry is as wide as the side limit allows and must
    // still decode.
    return {
        {"grey1", spec(kGrey, 1)},
        {"grey2", spec(kGrey, 2)},
        {"grey4", spec(kGrey, 4)},
        {"grey8", spec(kGrey, 8)},
        {"grey16", spec(kGrey, 16)},
        {"grey2_interlaced", spec(kGrey, 2, true)},
        {"grey8_interlaced", spec(kGrey, 8, true)},
        {"grey1_1x1_interlaced", spec(kGrey, 1, true, 1, 1)},
        {"grey8_keyed", withTransparency(spec(kGrey, 8))},
        {"grey16_keyed", withTransparency(spec(kGrey, 16))},
        {"grey_alpha8", spec(kGreyAlpha, 8)},
        {"grey_alpha16", spec(kGreyAlpha, 16)},
        {"grey_alpha8_interlaced", spec(kGreyAlpha, 8, true)},
        {"palette1", spec(kPalette, 1)},
        {"palette2", spec(kPalette, 2)},
        {"palette4", spec(kPalette, 4)},
        {"palette8", spec(kPalette, 8)},
        {"palette2_interlaced", spec(kPalette, 2, true)},
        {"palette8_transparent", withTransparency(spec(kPalette, 8))},
        {"palette4_transparent_interlaced", withTransparency(spec(kPalette, 4, true))},
        {"rgb8", spec(kRgb, 8)},
        {"rgb16", spec(kRgb, 16)},
        {"rgb8_interlaced", spec(kRgb, 8, true)},
        {"rgb8_keyed", withTransparency(spec(kRgb, 8))},
        {"rgb16_keyed", withTransparency(spec(kRgb, 16))},
        {"rgba8", spec(kRgba, 8)},
        {"rgba16", spec(kRgba, 16)},
        {"rgba8_interlaced", spec(kRgba, 8, true)},
        {"rgba16_interlaced_3x17", spec(kRgba, 16, true, 3, 17)},
        {"rgba8_1x1", spec(kRgba, 8, false, 1, 1)},
        {"grey8_widest_allowed", spec(kGrey, 8, false, Image::kMaxSide, 1)},
    };
}

class ImagePngTest : public ImageTest, public ::testing::WithParamInterface<PngCase>
{
};

TEST_P(ImagePngTest, DecodesEveryPixelWithAndWithoutPremultipliedAlpha)
{
    const PngSpec& s = GetParam().spec;
    // Built once and decoded twice, so the two rounds differ in nothing but the premultiply
    // setting.
    std::string file = buildPng(s, patternSamples(s));
    for (bool premultiply : {true, false}) {
        SCOPED_TRACE(premultiply ? "premultiplied" : "straight");
        // Has to come before the decode, since it decides how the pixels are stored, not how they
        // are read out later.
        Image::setPNGPremultipliedAlphaEnabled(premultiply);
        int channels = 0;
        std::vector<uint8_t> expected = expectedPixels(s, premultiply, &channels);

        Image image;
        ASSERT_TRUE(image.initWithImageData(bytesOf(file), ssize_t(file.size())));
        EXPECT_EQ(image.getFileType(), Image::Format::PNG);
        EXPECT_EQ(image.getWidth(), int(s.width));
        EXPECT_EQ(image.getHeight(), int(s.height));
        EXPECT_EQ(image.getRenderFormat(), formatFor(channels));
        EXPECT_EQ(image.getBitPerPixel(), channels * 8);
        bool alpha = channels == 2 || channels == 4;
        EXPECT_EQ(image.hasAlpha(), alpha);
        // Without an alpha channel there is nothing to multiply, so the flag must stay off even
        // when the setting is on.
        EXPECT_EQ(image.hasPremultipliedAlpha(), alpha && premultiply);
        EXPECT_FALSE(image.isCompressed());
        EXPECT_EQ(image.getNumberOfMipmaps(), 0);
        EXPECT_TRUE(image.getFilePath().empty());
        EXPECT_EQ(dataOf(image), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, ImagePngTest, ::testing::ValuesIn(pngCases()),
                         [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// --- JPEG -------------------------------------------------------------------

struct JpegCase
{
    const char* name;
    int channels;
    bool progressive;
};

class ImageJpegTest : public ImageTest, public ::testing::WithParamInterface<JpegCase>
{
};

TEST_P(ImageJpegTest, DecodesSizeAndApproximateColours)
{
    const JpegCase& c = GetParam();
    std::vector<uint8_t> source = quadrantPixels(c.channels);
    // Quality 95 keeps the loss small enough for the narrow tolerance used below.
    std::string file = buildJpeg(16, 16, c.channels, source, 95, c.progressive);

    Image image;
    ASSERT_TRUE(image.initWithImageData(bytesOf(file), ssize_t(file.size())));
    EXPECT_EQ(image.getFileType(), Image::Format::JPG);
    EXPECT_EQ(image.getWidth(), 16);
    EXPECT_EQ(image.getHeight(), 16);
    EXPECT_EQ(image.getRenderFormat(), c.channels == 1 ? TexturePixelFormat::I8 : TexturePixelFormat::RGB888);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_FALSE(image.hasPremultipliedAlpha());
    // An ASSERT, because the loop reads the pixels by index and a shorter buffer would be read
    // past its end. Grey has 256 bytes, colour 768.
    ASSERT_EQ(image.getDataLen(), 16 * 16 * c.channels);
    // The inner pixels of each flat quadrant stay close to their colour.
    for (int y : {2, 5, 10, 13})
        for (int x : {2, 5, 10, 13})
            for (int ch = 0; ch < c.channels; ++ch) {
                // Index of one channel in rows of 16 pixels: x 5, y 2, channel 1 of a colour image
                // is (2 * 16 + 5) * 3 + 1 = 112.
                size_t at = (size_t(y) * 16 + x) * c.channels + ch;
                EXPECT_NEAR(image.getData()[at], source[at], 8) << x << "," << y << " channel " << ch;
            }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageJpegTest,
                         ::testing::Values(JpegCase{"grey", 1, false}, JpegCase{"colour", 3, false},
                                           JpegCase{"grey_progressive", 1, true},
                                           JpegCase{"colour_progressive", 3, true}),
                         [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// --- refusals ---------------------------------------------------------------

std::vector<std::pair<const char*, std::string>> validFiles()
{
    // The names matter as well as the bytes: a test below picks the PNGs by the "png" their names
    // start with.
    PngSpec rgba = spec(kRgba, 8);
    PngSpec palette = withTransparency(spec(kPalette, 4, true));
    return {
        {"png_rgba", buildPng(rgba, patternSamples(rgba))},
        {"png_palette_interlaced", buildPng(palette, patternSamples(palette))},
        {"jpeg", buildJpeg(16, 16, 3, quadrantPixels(3))},
        {"jpeg_progressive", buildJpeg(16, 16, 3, quadrantPixels(3), 95, true)},
    };
}

TEST_F(ImageTest, FilesCutAtEveryLengthAreRefusedWithOneLogLine)
{
    for (const auto& [name, file] : validFiles()) {
        SCOPED_TRACE(name);
        Image image;
        // Starts at length 0, the empty input, and stops one byte short of the whole file. The
        // same image is used throughout, so the decode after the loop also shows that many
        // refusals in a row leave it usable.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            SCOPED_TRACE(cut);
            expectRefused(image, file.substr(0, cut));
        }
        EXPECT_TRUE(image.initWithImageData(bytesOf(file), ssize_t(file.size()))); // the whole file still decodes
    }
}

TEST_F(ImageTest, EveryFlippedByteOfAPngIsRefused)
{
    // Each chunk is checksummed, so no single damaged byte goes unnoticed.
    for (const auto& [name, file] : validFiles()) {
        // rfind with position 0 looks only at the start of the name, so this keeps the PNGs and
        // skips the JPEGs, which have no checksums.
        if (std::string(name).rfind("png", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        Image image;
        for (size_t at = 0; at < file.size(); ++at) {
            SCOPED_TRACE(at);
            std::string damaged = file;
            // Turning over all eight bits always changes the byte, whatever its value, so no round
            // repeats the good file.
            damaged[at] = char(damaged[at] ^ 0xff);
            expectRefused(image, damaged);
        }
    }
}

TEST_F(ImageTest, FlippedJpegBytesDecodeToAConsistentImageOrAreRefused)
{
    // JPEG carries no checksum: damage may decode. Either way the image is
    // whole, or empty with one log line.
    std::string file = buildJpeg(16, 16, 3, quadrantPixels(3), 95, true);
    int refused = 0;
    for (size_t at = 0; at < file.size(); ++at) {
        // All bits, the lowest and the highest: a wild value, a neighbouring one and a far one.
        // Together they reach different paths through the markers and the coded data.
        for (uint8_t mask : {0xff, 0x01, 0x80}) {
            std::string damaged = file;
            damaged[at] = char(damaged[at] ^ mask);
            LogCapture log;
            Image image;
            if (image.initWithImageData(bytesOf(damaged), ssize_t(damaged.size()))) {
                // The damage may have changed the declared size or the number of channels, so the
                // length is checked against what the image itself reports, not against 16 by 16.
                EXPECT_EQ(image.getDataLen(),
                          ssize_t(image.getWidth()) * image.getHeight() * (image.getBitPerPixel() / 8));
                EXPECT_NE(image.getData(), nullptr);
            } else {
                ++refused;
                EXPECT_EQ(log.lines().size(), 1u) << at;
                EXPECT_EQ(image.getData(), nullptr);
            }
        }
    }
    // Makes sure that the refusal branch above, with its checks, has run at least once.
    EXPECT_GT(refused, 0);
}

// Changes only the size in the header. The coded data is still that of a 16 by 16 image, so a
// refusal has to come from the declared numbers. A width of 20000 is 0x4E20, stored as 4E and 20.
std::string jpegDeclaring(uint16_t width, uint16_t height)
{
    std::string file = buildJpeg(16, 16, 3, quadrantPixels(3));
    // FF C0 starts the frame header of a baseline JPEG. A progressive file uses another marker, so
    // this relies on buildJpeg's default of not being progressive.
    size_t sof = file.find("\xff\xc0");
    // FF C0, length (2), precision (1), height (2), width (2)
    file[sof + 5] = char(height >> 8);
    file[sof + 6] = char(height & 0xff);
    file[sof + 7] = char(width >> 8);
    file[sof + 8] = char(width & 0xff);
    return file;
}

TEST_F(ImageTest, HugeDeclaredDimensionsAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char* name;
        std::string file;
        // A part of the log line that must appear. It tells apart the limits that could each
        // refuse the file, so a case cannot pass for the wrong reason.
        const char* reason;
    };
    // 16000 by 16000 is 256,000,000 pixels, far over the limit of 4096 * 4096 = 16,777,216. 4000
    // by 4000 is 16,000,000, just under it, so that PNG gets past the pixel limit and is refused
    // for having too little data.
    std::vector<Case> cases = {
        {"png wider than the side limit", pngDeclaring(Image::kMaxSide + 1, 1), "exceeds user limit"},
        {"png taller than the side limit", pngDeclaring(1, Image::kMaxSide + 1), "exceeds user limit"},
        {"png beyond the pixel limit", pngDeclaring(Image::kMaxSide, Image::kMaxSide), "too many pixels"},
        {"png beyond 2^31", pngDeclaring(0x80000000u, 1), "out of range"},
        {"png of zero width", pngDeclaring(0, 1), "width"},
        {"png larger than its data", pngDeclaring(4000, 4000), "more pixels than the file can hold"},
        {"jpeg wider than the side limit", jpegDeclaring(20000, 16), "image side too large"},
        {"jpeg beyond the pixel limit", jpegDeclaring(16000, 16000), "too many pixels"},
        {"jpeg of zero width", jpegDeclaring(0, 16), "Empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        expectRefused(image, c.file, c.reason);
    }
}

TEST_F(ImageTest, WholePngsJustAboveThePixelLimitAreRefusedAndThoseAtItDecode)
{
    // Even pixels compress about a thousandfold: these files are small,
    // their pixels are not.
    const uint32_t side = 4096;
    // Ties the sizes below to the real limit: if the constant changes, the test stops here instead
    // of checking sizes that are no longer at the edge.
    ASSERT_EQ(int64_t(side) * side, Image::kMaxPixels);
    const PngSpec atTheLimit = spec(kGrey, 8, false, side, side);
    // One column more gives 4097 * 4096 = 16,781,312 pixels, 4,096 too many.
    const PngSpec aboveTheLimit = spec(kGrey, 8, false, side + 1, side);
    // The same limit with four bytes a pixel: it counts pixels, not bytes.
    const PngSpec rgbaAboveTheLimit = spec(kRgba, 8, false, side, side + 1);
    for (const PngSpec& s : {aboveTheLimit, rgbaAboveTheLimit}) {
        const std::string file = uniformPng(s, 0);
        Image image;
        expectRefused(image, file, "too many pixels");
    }
    const std::string file = uniformPng(atTheLimit, 7);
    Image image;
    ASSERT_TRUE(image.initWithImageData(bytesOf(file), ssize_t(file.size())));
    EXPECT_EQ(image.getWidth(), int(side));
    EXPECT_EQ(image.getHeight(), int(side));
    EXPECT_EQ(image.getDataLen(), ssize_t(side) * side);
    // The last byte of the last row shows that the image was decoded to its end, not just given
    // the right size.
    EXPECT_EQ(image.getData()[ssize_t(side) * side - 1], 7);
}

// A legal progressive script of more than 500 scans: each AC coefficient of
// each component in three steps of successive approximation.
std::vector<jpeg_scan_info> manyScans()
{
    std::vector<jpeg_scan_info> scans;
    // The first scan carries the DC coefficient of all three components. In a progressive file it
    // comes before the AC scans, and each of those may hold one component only.
    scans.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component)
        for (int k = 1; k < 64; ++k)
            for (auto [ah, al] : {std::pair<int, int>{0, 2}, {2, 1}, {1, 0}})
                scans.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, k, k, ah, al});
    // One DC scan and 3 components * 63 coefficients * 3 steps make 568 scans. In each step the
    // first number repeats the second of the step before (0 to 2, 2 to 1, 1 to 0), as refining
    // needs.
    return scans;
}

TEST_F(ImageTest, JpegsBeyondTheDecoderLimitsAreRefused)
{
    std::vector<uint8_t> pixels = quadrantPixels(3);
    std::vector<uint8_t> cmyk;
    for (size_t i = 0; i < pixels.size(); i += 3)
        cmyk.insert(cmyk.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 0});
    // Written with libjpeg directly, because this file needs four channels in the CMYK colour
    // space. The pixels are the usual quadrants with a fourth byte of 0.
    std::string cmykFile = [&] {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        // The error handler has to be in place before jpeg_create_compress, which may already
        // report through it.
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        // libjpeg allocates the output buffer itself and hands it over through bytes. The size is
        // final only after jpeg_finish_compress, and the caller frees the buffer, which is done
        // once it has been copied into the string.
        jpeg_mem_dest(&cinfo, &bytes, &size);
        cinfo.image_width = cinfo.image_height = 16;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        // Derives its settings from the input colour space, so that has to be set first.
        jpeg_set_defaults(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        // jpeg_write_scanlines moves next_scanline forward itself, which is what ends the loop.
        // Each row is 16 * 4 = 64 bytes.
        while (cinfo.next_scanline < 16) {
            JSAMPROW row = &cmyk[size_t(cinfo.next_scanline) * 16 * 4];
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::string file(reinterpret_cast<char*>(bytes), size);
        free(bytes);
        return file;
    }();
    Image image;
    expectRefused(image, cmykFile, "unsupported colour space");
    expectRefused(image, buildJpeg(16, 16, 3, pixels, 95, false, manyScans()), "more than 500 scans");
}

TEST_F(ImageTest, ThreadsDecodeTheirOwnImagesAtOnce)
{
    PngSpec s = spec(kRgba, 8, true);
    const std::string png = buildPng(s, patternSamples(s));
    const std::string jpeg = buildJpeg(16, 16, 3, quadrantPixels(3), 95, true);
    // The closing chunk of a PNG takes 12 bytes, so losing 30 cuts into the data before it as
    // well.
    const std::string broken = png.substr(0, png.size() - 30);
    Image reference;
    ASSERT_TRUE(reference.initWithImageData(bytesOf(png), ssize_t(png.size())));
    // Decoded once on this thread before the others start. They only read it, so it can be shared
    // without a lock.
    const std::vector<uint8_t> expected = dataOf(reference);

    LogCapture log; // the refusals' lines stay out of the output
    // The threads only count, and the one check comes after they are joined. The counter is atomic
    // because all four may add to it at once.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Image a, b, c;
                // The pixels are looked at only if the decode succeeded, since || stops at the
                // first true side.
                if (!a.initWithImageData(bytesOf(png), ssize_t(png.size())) || dataOf(a) != expected)
                    ++wrong;
                if (!b.initWithImageData(bytesOf(jpeg), ssize_t(jpeg.size())) || b.getWidth() != 16)
                    ++wrong;
                if (c.initWithImageData(bytesOf(broken), ssize_t(broken.size())))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Four threads with 200 broken files each make 800 lines. More would mean that a good file was
    // refused or a refusal logged twice, fewer that a line was lost between threads.
    EXPECT_EQ(log.lines().size(), 4u * 200u);
}

TEST_F(ImageTest, FormatsAreKnownBySignatureAndOnlyPngAndJpegDecode)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        Image::Format format;
    };
    // In this older format the signature is not at the start but at offset 44, so 44 zeros stand
    // in front of it.
    std::string pvr2(44, '\0');
    pvr2 += "PVR!" + std::string(8, '\0');
    // A length is given where zero bytes must survive. Without one, the text ends at its first
    // zero: the "etc" entry is the six bytes "PKM 10". The TGA entry is known by its end, the last
    // 26 of its 46 bytes. The PNG entry stops one byte short of the full signature and so counts
    // as unknown.
    std::vector<Case> cases = {
        {"tiff little-endian", std::string("II*\0....", 8), Image::Format::TIFF},
        {"tiff big-endian", std::string("MM\0*....", 8), Image::Format::TIFF},
        {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Image::Format::WEBP},
        {"pvr3", std::string("PVR\x03....", 8), Image::Format::PVR},
        {"pvr2", pvr2, Image::Format::PVR},
        {"etc", "PKM 10\0\0", Image::Format::ETC},
        {"dds", "DDS |\0\0\0", Image::Format::S3TC},
        {"ktx", "\xabKTX 11\xbb\r\n\x1a\n....", Image::Format::ATITC},
        {"tga 2.0", std::string(20, '\0') + std::string("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26),
         Image::Format::TGA},
        {"text", "hello, world", Image::Format::UNKNOWN},
        {"one byte", "\x89", Image::Format::UNKNOWN},
        {"png signature only", std::string("\x89PNG\r\n\x1a", 7), Image::Format::UNKNOWN},
        {"jpeg start only", "\xff\xd8", Image::Format::UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Image::detectFormat(bytesOf(c.bytes), ssize_t(c.bytes.size())), c.format);
        Image image;
        // Every entry is refused, but the reason differs: a format that was recognised is called
        // unsupported, the rest unknown.
        expectRefused(image, c.bytes, c.format == Image::Format::UNKNOWN ? "unknown image format" : "not supported");
    }
    Image image;
    expectRefused(image, std::string(), "no image data");
    LogCapture log;
    // Null with a positive length and valid bytes with a negative one: both have to be caught
    // before any byte is read, each with its own line.
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
    EXPECT_FALSE(image.initWithImageData(bytesOf("\x89PNG"), -1));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(ImageTest, AFailedDecodeEmptiesAnImageThatHeldPixels)
{
    PngSpec s = spec(kRgba, 8);
    std::string file = buildPng(s, patternSamples(s));
    Image image;
    ASSERT_TRUE(image.initWithImageData(bytesOf(file), ssize_t(file.size())));
    // Half the file still has a valid signature and header, so the decoder gets some way before it
    // fails. The pixels held from the first decode must be gone all the same.
    expectRefused(image, file.substr(0, file.size() / 2));
    EXPECT_EQ(image.getRenderFormat(), TexturePixelFormat::NONE);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_FALSE(image.hasPremultipliedAlpha());
}

// --- raw data ---------------------------------------------------------------

TEST_F(ImageTest, RawDataIsCopiedAsRgba)
{
    // 3 * 2 pixels of 4 bytes are 24, and 5 more follow. The extra bytes are allowed but must not
    // end up in the image.
    std::vector<uint8_t> pixels(3 * 2 * 4 + 5);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    for (bool preMulti : {false, true}) {
        Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), ssize_t(pixels.size()), 3, 2, 8, preMulti));
        EXPECT_EQ(image.getFileType(), Image::Format::RAW_DATA);
        EXPECT_EQ(image.getRenderFormat(), TexturePixelFormat::RGBA8888);
        EXPECT_EQ(image.getBitPerPixel(), 32);
        EXPECT_TRUE(image.hasAlpha());
        // The argument only records how the pixels are meant: the bytes are compared unchanged for
        // both values.
        EXPECT_EQ(image.hasPremultipliedAlpha(), preMulti);
        EXPECT_EQ(dataOf(image), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 24));
        // The image has its own buffer, so the caller may change or free the source afterwards.
        EXPECT_NE(image.getData(), pixels.data());
    }
}

TEST_F(ImageTest, InvalidRawDataIsRefusedWithOneLogLine)
{
    // 64 bytes are exactly 4 * 4 pixels of 4 bytes, so the entry with 63 is one byte short. The
    // entry with 16 bits a component would need just 32 bytes, so its length cannot be what
    // refuses it.
    std::vector<uint8_t> pixels(64, 0x7f);
    struct Case
    {
        const char* name;
        const unsigned char* data;
        ssize_t len;
        int width, height, bits;
    };
    const Case cases[] = {
        {"null data", nullptr, 64, 4, 4, 8},
        {"too short", pixels.data(), 63, 4, 4, 8},
        {"negative length", pixels.data(), -64, 4, 4, 8},
        {"zero width", pixels.data(), 64, 0, 4, 8},
        {"negative height", pixels.data(), 64, 4, -4, 8},
        {"16 bits per component", pixels.data(), 64, 2, 2, 16},
        {"side beyond the limit", pixels.data(), 64, Image::kMaxSide + 1, 1, 8},
        {"pixel count beyond the limit", pixels.data(), 64, Image::kMaxSide, Image::kMaxSide, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Image image;
        EXPECT_FALSE(image.initWithRawData(c.data, c.len, c.width, c.height, c.bits));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(image.getData(), nullptr);
    }
}

// --- files ------------------------------------------------------------------

TEST_F(ImageTest, ImageFilesAreReadThroughFileUtilsAndKnownByTheirBytes)
{
    TempDir dir;
    PngSpec s = spec(kRgb, 8);
    // PNG bytes under a .jpg name: the content has to decide the format, not the extension.
    std::string path = dir.write("really-a-png.jpg", buildPng(s, patternSamples(s)));
    Image image;
    ASSERT_TRUE(image.initWithImageFile(path));
    EXPECT_EQ(image.getFileType(), Image::Format::PNG);
    EXPECT_EQ(image.getFilePath(), path);
    EXPECT_EQ(image.getWidth(), 9);

    LogCapture log;
    // Uses the image that has just been loaded, so the empty path and the null data below show
    // that a failed read clears the earlier result.
    EXPECT_FALSE(image.initWithImageFile(dir.file("missing.png")));
    EXPECT_TRUE(log.contains("cannot read"));
    EXPECT_TRUE(image.getFilePath().empty());
    EXPECT_EQ(image.getData(), nullptr);

    // 60 bytes cover the signature (8) and the header chunk (25) and break off after that. The
    // file can be read but not decoded, and the path must stay empty in this case too.
    std::string broken = dir.write("broken.png", buildPng(s, patternSamples(s)).substr(0, 60));
    EXPECT_FALSE(image.initWithImageFile(broken));
    EXPECT_TRUE(image.getFilePath().empty());
}

// An EXPECT and not an ASSERT, because gtest's ASSERT returns without a value and so does not
// compile in a function that returns one. The pointer is the caller's own image; nothing is handed
// over.
Image* decodeInto(Image& image, const std::string& path)
{
    EXPECT_TRUE(image.initWithImageFile(path)) << path;
    return &image;
}

TEST_F(ImageTest, SavedPngReadsBackTheSamePixels)
{
    TempDir dir;
    PngSpec s = spec(kRgba, 8);
    int channels = 0;
    std::vector<uint8_t> rgba = expectedPixels(s, false, &channels);
    Image source;
    ASSERT_TRUE(source.initWithRawData(rgba.data(), ssize_t(rgba.size()), 9, 7, 8));
    // With the setting on, reading back would multiply the colours by alpha, and they could not
    // equal the straight source. TearDown turns it on again.
    Image::setPNGPremultipliedAlphaEnabled(false);

    // The extension in capitals must be accepted like the small one. The false keeps the alpha
    // channel.
    ASSERT_TRUE(source.saveToFile(dir.file("keep.PNG"), false));
    Image kept;
    decodeInto(kept, dir.file("keep.PNG"));
    EXPECT_EQ(kept.getRenderFormat(), TexturePixelFormat::RGBA8888);
    EXPECT_EQ(dataOf(kept), rgba);

    ASSERT_TRUE(source.saveToFile(dir.file("rgb.png"))); // isToRGB defaults to true
    Image rgb;
    decodeInto(rgb, dir.file("rgb.png"));
    EXPECT_EQ(rgb.getRenderFormat(), TexturePixelFormat::RGB888);
    // The expected result is the source with every fourth byte, the alpha, left out. The colours
    // are not blended or scaled.
    std::vector<uint8_t> expectedRgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        expectedRgb.insert(expectedRgb.end(), &rgba[i], &rgba[i] + 3);
    EXPECT_EQ(dataOf(rgb), expectedRgb);

    // Grey with alpha stays grey with alpha.
    PngSpec ga = spec(kGreyAlpha, 8);
    std::string gaFile = buildPng(ga, patternSamples(ga));
    Image grey;
    // The setting is still off here, so both this image and the one read back hold straight pixels
    // and can be compared byte for byte.
    ASSERT_TRUE(grey.initWithImageData(bytesOf(gaFile), ssize_t(gaFile.size())));
    ASSERT_TRUE(grey.saveToFile(dir.file("ga.png"), false));
    Image greyBack;
    decodeInto(greyBack, dir.file("ga.png"));
    EXPECT_EQ(greyBack.getRenderFormat(), TexturePixelFormat::AI88);
    EXPECT_EQ(dataOf(greyBack), dataOf(grey));
}

TEST_F(ImageTest, PremultipliedPixelsAreSavedStraightAndDecodeToTheSameBytes)
{
    TempDir dir;
    for (int colorType : {kRgba, kGreyAlpha}) {
        PngSpec s = spec(colorType, 8);
        std::string file = buildPng(s, patternSamples(s));
        Image premultiplied;
        // Needs the setting on: the first round has it by default, the second because the end of
        // the loop turns it on again.
        ASSERT_TRUE(premultiplied.initWithImageData(bytesOf(file), ssize_t(file.size())));
        ASSERT_TRUE(premultiplied.hasPremultipliedAlpha());
        ASSERT_TRUE(premultiplied.saveToFile(dir.file("straight.png"), false));

        Image::setPNGPremultipliedAlphaEnabled(false);
        Image straight;
        decodeInto(straight, dir.file("straight.png"));
        int channels = 0;
        std::vector<uint8_t> original = expectedPixels(s, false, &channels);
        // Fully opaque pixels come back exactly; all keep their alpha.
        for (size_t p = 0; p < original.size(); p += channels) {
            EXPECT_EQ(straight.getData()[p + channels - 1], original[p + channels - 1]);
            // Premultiplying at low alpha loses detail: 200 at alpha 10 is kept as 8, and 8 * 255
            // / 10 gives 204 on the way back. So colours are compared only where alpha is 255 and
            // nothing was lost.
            if (original[p + channels - 1] == 255) {
                EXPECT_EQ(straight.getData()[p], original[p]);
            }
        }

        Image::setPNGPremultipliedAlphaEnabled(true);
        Image again;
        decodeInto(again, dir.file("straight.png"));
        // The loss happens once only: 204 at alpha 10 is multiplied to 8 again, the value before
        // saving. Loading and saving over and over thus does not make the picture drift.
        EXPECT_EQ(dataOf(again), dataOf(premultiplied));
    }
}

TEST_F(ImageTest, SavedJpegReadsBackCloseToTheSource)
{
    TempDir dir;
    std::vector<uint8_t> rgb = quadrantPixels(3);
    // Raw data is always taken as RGBA, so the three-channel quadrants get an opaque alpha before
    // they go in.
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), &rgb[i], &rgb[i] + 3);
        rgba.push_back(255);
    }
    Image colour;
    ASSERT_TRUE(colour.initWithRawData(rgba.data(), ssize_t(rgba.size()), 16, 16, 8));

    std::string greyFile = buildJpeg(16, 16, 1, quadrantPixels(1));
    Image grey;
    ASSERT_TRUE(grey.initWithImageData(bytesOf(greyFile), ssize_t(greyFile.size())));

    struct Case
    {
        // Points at one of the two images above and does not own it; both outlive the loop.
        Image* image;
        const char* name;
        TexturePixelFormat format;
        std::vector<uint8_t> expected;
    };
    for (const Case& c : {Case{&colour, "colour.jpg", TexturePixelFormat::RGB888, rgb},
                          Case{&colour, "colour.JPEG", TexturePixelFormat::RGB888, rgb},
                          Case{&grey, "grey.jpg", TexturePixelFormat::I8, quadrantPixels(1)}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image->saveToFile(dir.file(c.name), false)); // JPEG drops alpha regardless
        Image back;
        decodeInto(back, dir.file(c.name));
        EXPECT_EQ(back.getFileType(), Image::Format::JPG);
        EXPECT_EQ(back.getRenderFormat(), c.format);
        ASSERT_EQ(size_t(back.getDataLen()), c.expected.size());
        for (size_t y : {3u, 12u})
            for (size_t x : {3u, 12u}) {
                // 256 is the number of pixels, 16 * 16, so 768 expected bytes mean 3 channels and
                // 256 mean 1.
                size_t channels = c.expected.size() / 256;
                size_t at = (y * 16 + x) * channels;
                // One pixel in each quadrant, away from the edges where JPEG blurs the colours.
                // The tolerance is wider than for decoding alone because the grey picture has been
                // through compression twice.
                EXPECT_NEAR(back.getData()[at], c.expected[at], 10);
            }
    }
}

TEST_F(ImageTest, SavingNeedsPixelsAndAPngOrJpegName)
{
    TempDir dir;
    Image empty;
    std::vector<uint8_t> pixels(16, 200);
    Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), 16, 2, 2, 8));
    struct Case
    {
        Image* image;
        std::string path;
    };
    // In the last path the dot belongs to the folder and the file name has none, so the extension
    // must be looked for in the last part of the path only.
    for (const Case& c : {Case{&empty, dir.file("empty.png")}, Case{&image, dir.file("picture.bmp")},
                          Case{&image, dir.file("no-extension")}, Case{&image, dir.file("folder.png/picture")}}) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        EXPECT_FALSE(c.image->saveToFile(c.path));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST(TexturePixelFormatTest, BitsAndAlphaOfEachFormat)
{
    using F = TexturePixelFormat;
    struct Case
    {
        F format;
        int bits;
        bool alpha;
        bool compressed;
    };
    // PVRTC4 and PVRTC2A take less than a byte for a pixel, which is why the table counts in bits.
    // AUTO and NONE describe no stored pixels and must answer 0 bits.
    const Case cases[] = {
        {F::RGBA8888, 32, true, false}, {F::BGRA8888, 32, true, false}, {F::RGB888, 24, false, false},
        {F::RGB565, 16, false, false},  {F::A8, 8, true, false},        {F::I8, 8, false, false},
        {F::AI88, 16, true, false},     {F::RGBA4444, 16, true, false}, {F::RGB5A1, 16, true, false},
        {F::PVRTC4, 4, false, true},    {F::PVRTC2A, 2, true, true},    {F::ETC, 4, false, true},
        {F::S3TC_DXT5, 8, true, true},  {F::ATC_RGB, 4, false, true},   {F::AUTO, 0, false, false},
        {F::NONE, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cocos2d::texturePixelFormatInfo(c.format).name);
        EXPECT_EQ(cocos2d::texturePixelFormatBitsPerPixel(c.format), c.bits);
        EXPECT_EQ(cocos2d::texturePixelFormatHasAlpha(c.format), c.alpha);
        EXPECT_EQ(cocos2d::texturePixelFormatInfo(c.format).compressed, c.compressed);
    }
    // Checked when compiling: inserting or reordering enum entries in a way that shifts one of
    // these numbers stops the build.
    static_assert(int(F::DEFAULT) == int(F::AUTO) && int(F::NONE) == -1 && int(F::ATC_INTERPOLATED_ALPHA) == 20,
                  "scripts pass these values");
}

} // namespace
