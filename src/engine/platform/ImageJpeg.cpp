// clang-format off
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "engine/platform/ImageCodecs.h"

namespace cocos2d {
namespace image_codecs {
namespace {

// A progressive file may hold any number of scans, each a full pass over the
// image; real encoders write about ten.
constexpr int kMaxScans = 500;
// libjpeg's own working memory (whole-image coefficients for progressive files).
constexpr long kMaxWorkingMemory = 512L * 1024 * 1024;

// libjpeg error manager extended with our jump target; plain C data only.
struct JpegError
{
    // Must stay the first member, because jpegFail casts the jpeg_error_mgr pointer back to
    // JpegError.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return. The message is formatted into our own buffer first,
// as it has to outlive cinfo, and the jump then lands in the setjmp of readJpeg or writeJpeg.
[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Damaged entropy-coded data is only a warning to libjpeg, which then fills
// the rest with grey; a truncated or corrupt file is refused instead.
void jpegMessage(j_common_ptr cinfo, int level)
{
    // Level -1 marks a warning; levels from 0 up are trace messages.
    if (level != -1)
        return; // trace output
    switch (cinfo->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        // Does not return, so control cannot fall through to default. Warnings not listed above
        // let decoding go on.
        jpegFail(cinfo);
    default:
        break;
    }
}

struct JpegProgress
{
    // Must stay first, as jpegProgress casts cinfo->progress back to JpegProgress.
    jpeg_progress_mgr pub;
    JpegError* error;
};

// libjpeg calls this repeatedly while it works, which allows a jump out in the middle of a file.
// Scan 500 still passes and scan 501 ends the decode. The scan number is read only after the
// decompressor check, since a compressor has no such field.
void jpegProgress(j_common_ptr cinfo)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!cinfo->is_decompressor || decompress->input_scan_number <= kMaxScans)
        return;
    auto* error = reinterpret_cast<JpegProgress*>(cinfo->progress)->error;
    std::snprintf(error->message, sizeof error->message, "more than %d scans", kMaxScans);
    std::longjmp(error->jump, 1);
}

void installErrorManager(JpegError* error)
{
    // Fills in every handler, so our own two must be set after it.
    jpeg_std_error(&error->pub);
    error->pub.error_exit = jpegFail;
    error->pub.emit_message = jpegMessage;
}

// Lives in decodeJpeg's frame, so the pixel pointer and message are still valid after a longjmp.
// Locals of readJpeg changed since setjmp would not be.
struct JpegReadState
{
    JpegError error;
    JpegProgress progress;
    unsigned char* pixels; // malloc'ed; freed by the caller on failure
    int width;
    int height;
    int channels;
};

bool readJpeg(jpeg_decompress_struct* cinfo, const unsigned char* data, size_t len, JpegReadState* state)
{
    // A libjpeg error comes back here with a nonzero value, so this must precede the first libjpeg
    // call.
    if (setjmp(state->error.jump))
        return false;
    // Clears the struct except for a few fields such as err, so the memory limit and progress hook
    // are set after it.
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxWorkingMemory;
    cinfo->progress = &state->progress.pub;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(len));
    jpeg_read_header(cinfo, TRUE);

    int channels = 0;
    // The output colour space has to be chosen between reading the header and starting the
    // decompression. CMYK files end in the default case.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_RGB;
        channels = 3;
        break;
    default:
        std::snprintf(state->error.message, sizeof state->error.message, "unsupported colour space %d",
                      int(cinfo->jpeg_color_space));
        return false;
    }
    // Checked before jpeg_start_decompress, which allocates working memory according to the image
    // size.
    if (const char* refused = refuseSize(cinfo->image_width, cinfo->image_height)) {
        std::snprintf(state->error.message, sizeof state->error.message, "%s", refused);
        return false;
    }

    jpeg_start_decompress(cinfo);
    // The buffer below is sized from these values, so a different layout would make libjpeg write
    // past its rows.
    if (cinfo->output_components != channels || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height) {
        std::snprintf(state->error.message, sizeof state->error.message, "unexpected output layout");
        return false;
    }
    size_t stride = size_t(cinfo->output_width) * size_t(channels);
    // Stored in the state at once, so decodeJpeg can free it if a later row fails.
    state->pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo->output_height));
    if (!state->pixels) {
        std::snprintf(state->error.message, sizeof state->error.message, "out of memory");
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        // libjpeg advances output_scanline itself. For a 100-pixel RGB row the stride is 300, so
        // row 2 starts at byte 600.
        JSAMPROW row = state->pixels + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    state->width = int(cinfo->output_width);
    state->height = int(cinfo->output_height);
    state->channels = channels;
    return true;
}

struct JpegWriteState
{
    JpegError error;
    unsigned char* bytes; // malloc'ed by libjpeg's memory destination
    unsigned long size;
};

bool writeJpeg(jpeg_compress_struct* cinfo, const Pixels* in, int quality, JpegWriteState* state)
{
    if (setjmp(state->error.jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &state->bytes, &state->size);
    cinfo->image_width = JDIMENSION(in->width);
    cinfo->image_height = JDIMENSION(in->height);
    cinfo->input_components = in->channels;
    cinfo->in_color_space = in->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space to be set already and resets the quality tables, so the quality comes
    // after it.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    size_t stride = size_t(in->width) * size_t(in->channels);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = in->data + stride * cinfo->next_scanline;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

bool decodeJpeg(const unsigned char* data, size_t len, Pixels* out, std::string* error)
{
    jpeg_decompress_struct cinfo;
    // Zeroed so that jpeg_destroy_decompress can run even if creating the decompressor failed.
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegReadState state;
    std::memset(&state, 0, sizeof state);
    installErrorManager(&state.error);
    state.progress.pub.progress_monitor = jpegProgress;
    state.progress.error = &state.error;
    cinfo.err = &state.error.pub;

    bool ok = readJpeg(&cinfo, data, len, &state);
    // Runs on success and failure alike. The pixels come from malloc and not from libjpeg's pools,
    // so they survive it.
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        std::free(state.pixels);
        *error = state.error.message;
        return false;
    }
    out->data = state.pixels;
    out->width = state.width;
    out->height = state.height;
    out->channels = state.channels;
    return true;
}

bool encodeJpeg(const Pixels& in, int quality, Data* file, std::string* error)
{
    // JPEG has no alpha channel, so callers must drop it first, as Image::saveToFile does.
    if (!in.data || (in.channels != 1 && in.channels != 3)) {
        *error = "JPEG takes grey or RGB pixels";
        return false;
    }
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegWriteState state;
    // The null buffer pointer makes jpeg_mem_dest allocate its own output buffer.
    std::memset(&state, 0, sizeof state);
    installErrorManager(&state.error);
    cinfo.err = &state.error.pub;

    bool ok = writeJpeg(&cinfo, &in, quality, &state);
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        std::free(state.bytes);
        *error = state.error.message;
        return false;
    }
    file->fastSet(state.bytes, ssize_t(state.size));
    return true;
}

} // namespace image_codecs
} // namespace cocos2d
