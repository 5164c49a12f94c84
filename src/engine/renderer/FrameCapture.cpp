/*
 * Collects requests for a frame's pixels and answers them together once a frame is drawn. A
 * request adds a callback to g_waiting; when frameDrawn finds the queue filled, readFrame reads
 * the frame once, turns its rows top first and runs the callbacks in the order they were asked.
 * captureScreen is such a request, whose callback writes the pixels to an image file. A failed
 * read reaches the callbacks as a 0 x 0 frame without pixels.
 */
#include "engine/renderer/FrameCapture.h"

#include <cstring>

#include "engine/renderer/RendererServices.h"
#include "engine/platform/PlatformServices.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/platform/Image.h"

namespace cocos2d {
namespace utils {

namespace {

using PixelsCallback = std::function<void(int, int, const std::vector<unsigned char>&)>;

// One read of the frame serves every request of that frame.
std::vector<PixelsCallback> g_waiting;

void readFrame()
{
    // Emptied before the callbacks run, so one that asks for another capture waits for the next
    // frame and does not grow the vector being walked.
    std::vector<PixelsCallback> callbacks;
    callbacks.swap(g_waiting);
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    GLView* view = services::currentView();
    if (view && view->isOpenGLReady()) {
        width = view->getFrameTargetWidth();
        height = view->getFrameTargetHeight();
        std::vector<unsigned char> bottomFirst(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        if (width > 0 && height > 0 && view->readPixels(0, 0, width, height, bottomFirst.data())) {
            const size_t row = static_cast<size_t>(width) * 4;
            pixels.resize(bottomFirst.size());
            // The view gives its rows bottom first: with a height of 3, row 0 is copied from row 2
            // and row 2 from row 0.
            for (int y = 0; y < height; ++y)
                std::memcpy(&pixels[static_cast<size_t>(y) * row],
                            &bottomFirst[static_cast<size_t>(height - 1 - y) * row], row);
        } else {
            width = height = 0;
        }
    }
    for (const PixelsCallback& callback : callbacks)
        if (callback)
            callback(width, height, pixels);
}

} // namespace

void captureFramePixels(const PixelsCallback& afterCaptured)
{
    g_waiting.push_back(afterCaptured);
}

void frameDrawn()
{
    // Read here, not from a render command: the scene draws once per camera,
    // and the frame is whole only after the last pass.
    if (!g_waiting.empty())
        readFrame();
}

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    std::string outputFile = filename;
    if (filename.empty() || filename[0] != '/')
        outputFile = FileUtils::getInstance()->getWritablePath() + filename;
    // Captures its strings and callback by value, as it runs after captureScreen has returned.
    captureFramePixels([afterCaptured, outputFile](int width, int height, const std::vector<unsigned char>& rgba) {
        bool succeed = false;
        if (width > 0 && height > 0) {
            Image* image = new Image();
            succeed = image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), width, height, 8) &&
                      image->saveToFile(outputFile);
            image->release();
        }
        if (!succeed)
            log("-----captureScreen: could not save %s----", outputFile.c_str());
        if (afterCaptured)
            afterCaptured(succeed, outputFile);
    });
}

} // namespace utils
} // namespace cocos2d
