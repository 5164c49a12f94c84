#include "engine/renderer/GLViewImpl.h"

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/GLContext.h"
#include "engine/renderer/GLDevice.h"

namespace cocos2d {

namespace {

// The framebuffer object an offscreen context's frames are drawn into, made
// or resized as needed. One for the process, as the headless context is.
struct OffscreenTarget
{
    GLuint framebuffer = 0;
    GLuint colorTexture = 0;
    GLuint depthStencil = 0;
    int width = 0;
    int height = 0;
};
OffscreenTarget g_offscreen;

bool bindOffscreenTarget(int width, int height, int* targetWidth, int* targetHeight)
{
    if (width <= 0 || height <= 0)
        return false;
    GLDevice& device = GL::device();
    OffscreenTarget& target = g_offscreen;
    if (!target.framebuffer || width != target.width || height != target.height) {
        if (!target.framebuffer) {
            target.framebuffer = device.genFramebuffer();
            target.colorTexture = device.genTexture();
            target.depthStencil = device.genRenderbuffer();
        }
        GL::bindTexture2D(target.colorTexture);
        device.texImage2D(TexelFormat::RGBA, width, height, TexelType::UnsignedByte, nullptr);
        device.texParameters(TextureFilter::NEAREST, TextureFilter::NEAREST, TextureWrap::REPEAT, TextureWrap::REPEAT);
        device.bindRenderbuffer(target.depthStencil);
        device.renderbufferStorage(RenderbufferFormat::DEPTH24_STENCIL8, width, height);
        device.bindFramebuffer(target.framebuffer);
        device.framebufferTexture2D(Attachment::Color, target.colorTexture);
        device.framebufferRenderbuffer(Attachment::Depth, target.depthStencil);
        device.framebufferRenderbuffer(Attachment::Stencil, target.depthStencil);
        if (device.checkFramebufferStatus() != FRAMEBUFFER_COMPLETE) {
            log("-----headless GL: the %d x %d frame target is incomplete----", width, height);
            return false;
        }
        target.width = width;
        target.height = height;
    }
    device.bindFramebuffer(target.framebuffer);
    *targetWidth = target.width;
    *targetHeight = target.height;
    return true;
}

// A pixel coordinate or size as GL takes it: a finite one beyond what an
// int holds (a script's 1e38) is held at a bound no target reaches, as
// converting it is undefined.
GLint wholePixels(float value)
{
    constexpr float kBound = 1e9f;
    return static_cast<GLint>(value < -kBound ? -kBound : (value > kBound ? kBound : value));
}

// The pixels whose centre c has from <= c < from + size, as GL fills a
// rectangle and as every clip takes its box: each edge rounded on its own,
// since rounding an origin and a size apart moves the far edge a pixel.
void pixelsCentredIn(float from, float size, GLint* first, GLint* count)
{
    const GLint left = wholePixels(std::ceil(from - 0.5f));
    const GLint right = wholePixels(std::ceil(from + size - 0.5f));
    *first = left;
    *count = std::max<GLint>(0, right - left);
}

} // namespace

GLViewImpl* GLViewImpl::create(const std::string& viewName)
{
    return createWithRect(viewName, Rect(0, 0, 960, 640), 1.0f);
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor)
{
    if (!acceptFinite("GLViewImpl createWithRect",
                      {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, frameZoomFactor}))
        return nullptr;
    auto* view = new GLViewImpl();
    view->setViewName(viewName);
    view->setFrameZoomFactor(frameZoomFactor);
    view->setFrameSize(rect.size.width, rect.size.height);
    view->autorelease();
    return view;
}

GLViewImpl* GLViewImpl::createWithFullScreen(const std::string& viewName)
{
    return create(viewName);
}

GLViewImpl::~GLViewImpl()
{
    GL::dropFirstNeed(this);
}

void GLViewImpl::setViewPortInPoints(float x, float y, float w, float h)
{
    GLView::setViewPortInPoints(x, y, w, h);
    // What the view refused (with its line) never reaches the device.
    if (_glContext && std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)) {
        const Rect target = toTargetPixels(x, y, w, h);
        GL::device().viewport(wholePixels(target.origin.x), wholePixels(target.origin.y),
                              wholePixels(target.size.width), wholePixels(target.size.height));
    }
}

void GLViewImpl::setScissorInPoints(float x, float y, float w, float h)
{
    GLView::setScissorInPoints(x, y, w, h);
    // What the view refused (with its line) never reaches the device.
    if (_glContext && std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)) {
        GLDevice& device = GL::device();
        const unsigned int frameTarget = _glContext->isOffscreen() ? g_offscreen.framebuffer : 0u;
        if (device.boundFramebuffer() != frameTarget) {
            // Drawing into a render texture: its own points, by the
            // projection and viewport it draws with.
            int box[4];
            ScissorClip::targetBox(Mat4::IDENTITY, Rect(x, y, w, h), box);
            device.scissor(box[0], box[1], box[2], box[3]);
            return;
        }
        const Rect target = toTargetPixels(x, y, w, h);
        GLint box[4];
        pixelsCentredIn(target.origin.x, target.size.width, &box[0], &box[2]);
        pixelsCentredIn(target.origin.y, target.size.height, &box[1], &box[3]);
        device.scissor(box[0], box[1], box[2], box[3]);
    }
}

Rect GLViewImpl::toTargetPixels(float x, float y, float w, float h) const
{
    // An offscreen target is the design size itself.
    if (_glContext && _glContext->isOffscreen())
        return Rect(x, y, w, h);
    const float zoom = _frameZoomFactor;
    return Rect((x * _scaleX + _viewPortRect.origin.x) * zoom, (y * _scaleY + _viewPortRect.origin.y) * zoom,
                w * _scaleX * zoom, h * _scaleY * zoom);
}

void GLViewImpl::swapBuffers()
{
    GLContext* context = _glContext.get();
    if (!context)
        return;
    // Nothing presents an offscreen frame: its commands are sent on here,
    // ahead of the fence the context ends it with.
    if (context->isOffscreen() && GLContext::current() == context)
        GL::device().flush();
    if (!context->swapBuffers())
        GL::device().finish(); // no fence to wait for later: wait for this frame now
}

void GLViewImpl::setGLContext(std::shared_ptr<GLContext> context)
{
    _glContext = std::move(context);
    if (_glContext)
        _glContext->makeCurrent();
}

bool GLViewImpl::ensureGLContext()
{
    if (_glContext)
        return _glContext->makeCurrent();
    HeadlessGLContext* headless = HeadlessGLContext::shared();
    if (!headless) {
        static bool told = false;
        if (!told) {
            told = true;
            log("-----no GL (%s): drawing with the null back end----", HeadlessGLContext::failureReason().c_str());
        }
        return false;
    }
    // The process keeps the headless context; the view only uses it.
    setGLContext(std::shared_ptr<GLContext>(headless, [](GLContext*) {}));
    return GL::device().drawsPixels();
}

void GLViewImpl::ensureGLContextOnFirstNeed(std::function<void()> whenCurrent)
{
    // Once the process has its headless context, taking it costs nothing.
    if (_glContext || HeadlessGLContext::isMade()) {
        if (ensureGLContext())
            whenCurrent();
        return;
    }
    GL::openOnFirstNeed(this, [this, whenCurrent = std::move(whenCurrent)] {
        if (ensureGLContext())
            whenCurrent();
    });
}

bool GLViewImpl::isOpenGLReady()
{
    if (!_glContext)
        GL::meetFirstNeed(this);
    return _glContext != nullptr;
}

bool GLViewImpl::beginFrame()
{
    if (!_glContext)
        GL::meetFirstNeed(this);
    if (!_glContext || !_glContext->makeCurrent())
        return false;
    if (_glContext->isOffscreen()) {
        const Size& design = _designResolutionSize.width > 0 ? _designResolutionSize : _screenSize;
        if (!bindOffscreenTarget(static_cast<int>(design.width), static_cast<int>(design.height), &_targetWidth,
                                 &_targetHeight))
            return false;
        GL::device().viewport(0, 0, _targetWidth, _targetHeight);
        return true;
    }
    // The window's own framebuffer, not the one the engine drew into last.
    GL::device().bindFramebuffer(0);
    if (!_glContext->drawableSize(&_targetWidth, &_targetHeight) || _targetWidth <= 0 || _targetHeight <= 0)
        return false;
    setViewPortInPoints(0, 0, _designResolutionSize.width, _designResolutionSize.height);
    return true;
}

bool GLViewImpl::readPixels(int x, int y, int width, int height, unsigned char* rgba)
{
    if (!_glContext || !rgba || width <= 0 || height <= 0)
        return false;
    GLDevice& device = GL::device();
    return device.readPixels(x, y, width, height, rgba) && device.error() == NO_DEVICE_ERROR;
}

} // namespace cocos2d
