#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cocos2d {

// A GL ES 2.0 context the engine draws with: the EGL or window side of it
// (making it current, the window's drawable, presenting). What is drawn with
// it, and the framebuffer an offscreen context's frames go to, is the
// renderer's (its GL device and the view's GL half, GLViewImpl).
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
    // The size in pixels of the window's drawable; false for a context
    // without a window (offscreen) or whose window is gone.
    virtual bool drawableSize(int* width, int* height) const;
    // Ends a frame whose commands were sent to GL. A window context shows
    // the frame. An offscreen one keeps at most two frames in flight: it
    // fences this one and waits for the one before; false when the driver
    // has no fences and the caller must wait for the frame itself.
    virtual bool swapBuffers() { return true; }
    // True when frames go to an offscreen framebuffer of the design size.
    virtual bool isOffscreen() const { return false; }

    // The context current on this process's GL thread, or null.
    static GLContext* current() { return s_current; }
    // Counts every change of the current context (one made current, or the
    // current one lost): what GL state a cache knew is void when it moved.
    static uint64_t currentChanges() { return s_currentChanges; }
    // Loads the GLX library once for the process, so that libepoxy's first
    // call of each GL function needs no search of the library paths.
    static void keepGlxLibraryLoaded();

protected:
    virtual bool doMakeCurrent() = 0;

private:
    static void setCurrent(GLContext* context);

    static inline GLContext* s_current = nullptr;
    static inline uint64_t s_currentChanges = 0;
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
    // Nothing presents the frame, so this is what keeps the driver from
    // queueing frames without bound when drawing falls behind.
    bool swapBuffers() override;
    bool isOffscreen() const override { return true; }

private:
    HeadlessGLContext() = default;
    bool open(std::string* error);
    bool doMakeCurrent() override;

    void* _display = nullptr;
    void* _context = nullptr;
    bool _hasFenceSync = false;
    void* _previousFrameDone = nullptr; // the fence after the previous frame, or null
};

} // namespace cocos2d
