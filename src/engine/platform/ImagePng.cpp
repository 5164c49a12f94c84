#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/Image.h"
#include "engine/platform/ImageCodecs.h"

namespace cocos2d {
namespace image_codecs {

const char* refuseSize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0)
        return "empty image";
    if (width > uint64_t(Image::kMaxSide) || height > uint64_t(Image::kMaxSide))
        return "image side too large";
    if (width * height > uint64_t(Image::kMaxPixels))
        return "too many pixels";
    return nullptr;
}

namespace {

// Deflate turns one compressed byte into at most 1032 bytes, so a file
// declaring more pixel bytes than that cannot be complete.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Everything the libpng callbacks and the caller share; plain C data only.
struct PngReadState
{
    const unsigned char* data;
    size_t len;
    size_t pos;
    unsigned char* pixels; // malloc'ed; freed by the caller on failure
    png_bytep* rows;       // malloc'ed; always freed by the caller
    int width;
    int height;
    int channels;
    int premultiply; // asked for; set to 2 once the transform is installed
    char warning[120]; // libpng explains some errors in a warning just before
    char error[240];
};

void pngRead(png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (count > state->len - state->pos)
        png_error(png, "truncated file");
    std::memcpy(out, state->data + state->pos, count);
    state->pos += count;
}

void pngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (state->warning[0])
        std::snprintf(state->error, sizeof state->error, "%s; last warning: %s", message, state->warning);
    else
        std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

// Exact round(c * a / 255) without a division.
inline unsigned char multiplyByAlpha(unsigned c, unsigned a)
{
    unsigned t = c * a + 128;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// Runs on each row while it is still in the cache; rows of an interlaced
// pass are whole pixels too, so the same code serves them.
void pngPremultiplyRow(png_structp, png_row_infop row, png_bytep data)
{
    int channels = row->channels;
    if (row->bit_depth != 8 || (channels != 2 && channels != 4))
        return;
    for (png_uint_32 i = 0; i < row->width; ++i, data += channels) {
        unsigned alpha = data[channels - 1];
        if (alpha == 255)
            continue; // most pixels of game art are opaque
        for (int c = 0; c < channels - 1; ++c)
            data[c] = multiplyByAlpha(data[c], alpha);
    }
}

void pngWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->warning, sizeof state->warning, "%s", message);
}

// Transforms every colour type and depth to 8-bit grey, grey + alpha, RGB or
// RGBA (transparency chunks become alpha) and reads all rows.
bool readPng(png_structp png, png_infop info, PngReadState* state)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, state, pngRead);
    png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
    // A damaged ancillary chunk (a transparency table, say) changes the
    // picture as much as damaged pixels: refuse the file, do not drop the chunk.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    if (const char* refused = refuseSize(width, height))
        png_error(png, refused);
    uint64_t storedBitsPerRow = uint64_t(width) * png_get_channels(png, info) * unsigned(depth);
    uint64_t storedBytes = (storedBitsPerRow + 7) / 8 * height;
    if (storedBytes / kMaxDeflateRatio > state->len)
        png_error(png, "declares more pixels than the file can hold");

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    png_set_interlace_handling(png);
    bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (alpha && state->premultiply) {
        png_set_read_user_transform_fn(png, pngPremultiplyRow);
        state->premultiply = 2;
    }
    png_read_update_info(png, info);

    int channels = png_get_channels(png, info);
    size_t stride = size_t(width) * size_t(channels);
    if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 4 || png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected pixel layout");

    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    state->pixels = static_cast<unsigned char*>(std::malloc(stride * height));
    if (!state->rows || !state->pixels)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        state->rows[y] = state->pixels + stride * y;
    png_read_image(png, state->rows);
    png_read_end(png, nullptr);

    state->width = int(width);
    state->height = int(height);
    state->channels = channels;
    return true;
}

} // namespace

bool decodePng(const unsigned char* data, size_t len, bool premultiplyAlpha, Pixels* out, std::string* error)
{
    if (len < 8 || png_sig_cmp(data, 0, 8) != 0) {
        *error = "not a PNG file";
        return false;
    }
    PngReadState state{};
    state.data = data;
    state.len = len;
    state.premultiply = premultiplyAlpha ? 1 : 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool created = info != nullptr;
    bool ok = created && readPng(png, info, &state);
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::free(state.rows);
    if (!ok) {
        std::free(state.pixels);
        *error = created ? state.error : "out of memory";
        return false;
    }
    out->data = state.pixels;
    out->width = state.width;
    out->height = state.height;
    out->channels = state.channels;
    out->premultiplied = state.premultiply == 2;
    return true;
}

bool encodePng(const Pixels& in, Data* file, std::string* error)
{
    static const png_uint_32 kFormats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    if (in.channels < 1 || in.channels > 4 || !in.data) {
        *error = "no pixels";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(in.width);
    image.height = png_uint_32(in.height);
    image.format = kFormats[in.channels - 1];

    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, in.data, 0, nullptr)) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (!bytes) {
        *error = "out of memory";
        return false;
    }
    if (!png_image_write_to_memory(&image, bytes, &size, 0, in.data, 0, nullptr)) {
        *error = image.message;
        png_image_free(&image);
        std::free(bytes);
        return false;
    }
    file->fastSet(bytes, ssize_t(size));
    return true;
}

} // namespace image_codecs
} // namespace cocos2d
