#include "engine/platform/GLContext.h"

#include <dlfcn.h>
#include <epoxy/egl.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/AddressSanitizer.h"

#if ORVANE_ADDRESS_SANITIZER
// The GL driver loads libraries with thread-local storage (Mesa's software
// renderer loads LLVM), whose block glibc allocates through the sanitizer's
// malloc at a thread's first use. The sanitizer's record of such a block
// guesses its bounds from a header older glibc put before it: when the block
// starts 16 bytes into a page, it takes the allocator's own chunk header for
// one, and the leak check at exit scans from a wild address and dies. Not
// keeping the record only takes roots away, so the check can report more,
// never less; and it loses none here, since everything the dynamic loader
// allocates (these blocks too) is a root of the check anyway. This object is
// in every program that makes a GL context; ASAN_OPTIONS may still set it.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace cocos2d {

void GLContext::keepGlxLibraryLoaded()
{
    // libepoxy resolves a GL function at its first call, and first asks
    // whether the context is a GLX one: it looks for libGL without loading
    // it, again at every function while libGL is not loaded. Each look
    // searches the library paths and unmaps the loader's cache, which stops
    // every thread of the process; over a first frame that is hundreds of
    // milliseconds. Once libGL is loaded, the look finds it at once (and
    // its answer, no current GLX context, is the same). Kept for the process.
    static void* const library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    (void)library; // without libGL, epoxy only keeps looking
}

GLContext::~GLContext()
{
    if (s_current == this)
        lost();
}

void GLContext::setCurrent(GLContext* context)
{
    s_current = context;
    ++s_currentChanges;
}

bool GLContext::makeCurrent()
{
    if (!doMakeCurrent()) {
        if (s_current == this)
            lost();
        return false;
    }
    if (s_current != this)
        setCurrent(this);
    return true;
}

void GLContext::lost()
{
    if (s_current == this)
        setCurrent(nullptr);
}

bool GLContext::drawableSize(int*, int*) const
{
    return false;
}

// --- the headless context -------------------------------------------------------------

namespace {
std::string g_headlessFailure;
bool g_headlessMade = false;
} // namespace

bool HeadlessGLContext::isMade()
{
    return g_headlessMade;
}

HeadlessGLContext* HeadlessGLContext::shared()
{
    // Kept for the whole process: GL objects of every engine object live in it.
    static HeadlessGLContext* context = [] {
        const char* wanted = std::getenv("ORVANE_GL");
        if (wanted && std::strcmp(wanted, "none") == 0) {
            g_headlessFailure = "ORVANE_GL is none";
            return static_cast<HeadlessGLContext*>(nullptr);
        }
        auto* made = new HeadlessGLContext();
        if (!made->open(&g_headlessFailure)) {
            delete made;
            return static_cast<HeadlessGLContext*>(nullptr);
        }
        g_headlessMade = true;
        return made;
    }();
    return context;
}

const std::string& HeadlessGLContext::failureReason()
{
    return g_headlessFailure;
}

bool HeadlessGLContext::open(std::string* error)
{
    keepGlxLibraryLoaded();
    if (!epoxy_has_egl()) {
        *error = "no EGL library";
        return false;
    }
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform";
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = "EGL surfaceless display failed";
        return false;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(display, configAttributes, &config, 1, &configs);
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        *error = "EGL has no OpenGL ES";
        eglTerminate(display);
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "EGL could not make an OpenGL ES 2.0 context";
        eglTerminate(display);
        return false;
    }
    _display = display;
    _context = context;
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    _hasFenceSync = displayExtensions && std::strstr(displayExtensions, "EGL_KHR_fence_sync");
    if (!makeCurrent()) {
        *error = "EGL could not make the context current";
        eglDestroyContext(display, context);
        eglTerminate(display);
        _display = _context = nullptr;
        return false;
    }
    return true;
}

bool HeadlessGLContext::doMakeCurrent()
{
    if (eglGetCurrentContext() == static_cast<EGLContext>(_context))
        return true;
    return eglMakeCurrent(static_cast<EGLDisplay>(_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(_context)) == EGL_TRUE;
}

bool HeadlessGLContext::swapBuffers()
{
    if (GLContext::current() != this)
        return true;
    // At most two frames in flight: the one just ended, and the one before
    // it, which is waited for here while the driver draws this one.
    const auto display = static_cast<EGLDisplay>(_display);
    EGLSyncKHR frameDone = _hasFenceSync ? eglCreateSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr) : EGL_NO_SYNC_KHR;
    if (_previousFrameDone) {
        const auto previous = static_cast<EGLSyncKHR>(_previousFrameDone);
        eglClientWaitSyncKHR(display, previous, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
        eglDestroySyncKHR(display, previous);
        _previousFrameDone = nullptr;
    }
    if (frameDone == EGL_NO_SYNC_KHR)
        return false; // no fence to wait for later: the caller waits for this frame now
    _previousFrameDone = frameDone;
    return true;
}

} // namespace cocos2d
