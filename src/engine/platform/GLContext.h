#pragma once

#include <memory>
#include <string>

namespace cocos2d {

// A GL ES 2.0 context the engine draws with, and the framebuffer its frames
// go to. Made current on the main thread; the engine's GL calls reach GL only
// while one is current (GL::isAvailable).
class GLContext
{
public:
    virtual ~GLContext();

    virtual const char* backendName() const = 0;
    // Makes the context current on the calling thread; false when it cannot be.
    bool makeCurrent();
    // Called by the owner when the context is going away; the engine then
    // draws with the null back end until another context is made current.
    void lost();
    // Binds the framebuffer a frame is drawn into. A window context binds the
    // window's (and reports its size in pixels); an offscreen context binds a
    // framebuffer object of `width` x `height` pixels, made or resized as needed.
    virtual bool bindFrameTarget(int width, int height, int* targetWidth, int* targetHeight) = 0;
    virtual void swapBuffers() {}
    // True when frames go to an offscreen framebuffer of the design size.
    virtual bool isOffscreen() const { return false; }

    static GLContext* current();
    // Loads the GLX library once for the process, so that libepoxy's first
    // call of each GL function needs no search of the library paths.
    static void keepGlxLibraryLoaded();

protected:
    virtual bool doMakeCurrent() = 0;
};

// The process's context without a display: EGL on Mesa's surfaceless
// platform (llvmpipe when no GPU is there), drawing into a framebuffer
// object. Made once, on first use, and kept for the process; null (with one
// log line) when EGL or GL ES 2.0 is not to be had, or when the environment
// variable ORVANE_GL is "none".
class HeadlessGLContext : public GLContext
{
public:
    static HeadlessGLContext* shared();
    // Whether shared() has made the context already (without making it).
    static bool isMade();
    // Why shared() is null; empty when it is not.
    static const std::string& failureReason();

    const char* backendName() const override { return "egl-surfaceless"; }
    bool bindFrameTarget(int width, int height, int* targetWidth, int* targetHeight) override;
    // Ends a frame: nothing presents it, so this is what keeps the driver
    // from queueing frames without bound when drawing falls behind.
    void swapBuffers() override;
    bool isOffscreen() const override { return true; }

private:
    HeadlessGLContext() = default;
    bool open(std::string* error);
    bool doMakeCurrent() override;

    void* _display = nullptr;
    void* _context = nullptr;
    bool _hasFenceSync = false;
    void* _previousFrameDone = nullptr; // the fence after the previous frame, or null
    unsigned int _framebuffer = 0;
    unsigned int _colorTexture = 0;
    unsigned int _depthStencil = 0;
    int _width = 0;
    int _height = 0;
};

} // namespace cocos2d
