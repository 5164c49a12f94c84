/*
 * Records drawing into an offscreen texture by queueing render commands, and reads the result back
 * as an image or a file. Initialisation makes the texture, the framebuffer around it and the
 * sprite that shows it. Between beginWithClear() and end() new commands go into a group of their
 * own; the GL state is switched by onBegin() and onEnd() only when the renderer runs that group.
 * Each begin needs its end, or the renderer's group stack stays pushed. Saving is queued as a
 * command too, so its outcome comes through the callback.
 */
#include "engine/2d/RenderTexture.h"

#include <cstring>
#include <vector>

#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

namespace {

// The extension in lower case with its dot, or an empty string when the last dot belongs to a
// folder: "a.b/Shot.PNG" gives ".png", "a.b/shot" gives nothing.
std::string lowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot);
    // The cast to unsigned char matters: tolower() is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Compares whole parts between slashes, so "a/../b" is caught while "a..b" is an ordinary name.
// For "a/.." the parts are "a" and then "..", the last one ending at the end of the string.
bool climbsOut(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The largest side a texture may have (the GL limit; 4096 without GL).
float largestTextureSide()
{
    return static_cast<float>(GL::device().maxTextureSize(4096));
}

} // namespace

RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format, unsigned int depthStencilFormat)
{
    auto* rt = new RenderTexture();
    return autoreleaseIfInitialised(rt, rt->initWithWidthAndHeight(w, h, format, depthStencilFormat));
}

RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format)
{
    return create(w, h, format, 0);
}

RenderTexture* RenderTexture::create(int w, int h)
{
    // Zero as the depth-stencil format means that no such buffer is made.
    return create(w, h, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture::RenderTexture() = default;

RenderTexture::~RenderTexture()
{
    // The sprite and texture are counted references, while the framebuffer and renderbuffer are
    // bare GL names that must be deleted by hand. The framebuffer goes before the texture attached
    // to it.
    CC_SAFE_RELEASE(_sprite);
    releaseGL();
    CC_SAFE_RELEASE(_texture);
}

void RenderTexture::releaseGL()
{
    GLDevice& device = GL::device();
    if (_FBO)
        device.deleteFramebuffer(_FBO);
    if (_depthRenderBuffer)
        device.deleteRenderbuffer(_depthRenderBuffer);
    // Zeroed so that a second call deletes nothing; initialisation calls this as well as the
    // destructor.
    _FBO = _depthRenderBuffer = 0;
}

// Takes sizes in points and makes the texture in pixels: 100 x 50 at a content scale of 2 becomes
// 200 x 100. The new texture is built before the old target is released, so a failure up to that
// point leaves the old one in place.
bool RenderTexture::initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, unsigned int depthStencilFormat)
{
    if (w <= 0 || h <= 0 || (format != Texture2D::PixelFormat::RGBA8888 && format != Texture2D::PixelFormat::RGB888 &&
                             format != Texture2D::PixelFormat::RGBA4444 && format != Texture2D::PixelFormat::RGB565)) {
        log("-----RenderTexture: cannot make a %d x %d target of that format----", w, h);
        return false;
    }
    // The sizes are checked as floats, before the casts, since a float too large for an int has no
    // defined conversion. The test is written as a negated "all hold", so a NaN, which fails each
    // comparison, is refused too.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float wide = static_cast<float>(w) * scale, high = static_cast<float>(h) * scale;
    // Sizes come from scripts: refused before the pixels are allocated.
    if (!(wide >= 1 && high >= 1 && wide <= largestTextureSide() && high <= largestTextureSide())) {
        log("-----RenderTexture: a %d x %d target exceeds the largest texture----", w, h);
        return false;
    }
    const int pixelsWide = static_cast<int>(wide);
    const int pixelsHigh = static_cast<int>(high);
    // Four bytes a pixel is the most that an accepted format needs, so one buffer size does for
    // all four: 200 x 100 pixels take 80000 bytes. The zeros give the texture a known content
    // before the first recording.
    const std::vector<unsigned char> zeros(static_cast<size_t>(pixelsWide) * static_cast<size_t>(pixelsHigh) * 4);
    auto* texture = new Texture2D();
    if (!texture->initWithData(zeros.data(), static_cast<ssize_t>(zeros.size()), format, pixelsWide, pixelsHigh,
                               Size(static_cast<float>(w), static_cast<float>(h)))) {
        texture->release();
        return false;
    }
    releaseGL();
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
    _pixelFormat = format;
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    // The drawn target holds premultiplied colours.
    _texture->setPremultipliedAlpha(true);

    {
        GLDevice& device = GL::device();
        // The bindings found here are put back by name and not as 0, because the screen's
        // framebuffer need not be 0 and another target may be bound.
        const unsigned int oldFBO = device.boundFramebuffer(), oldRBO = device.boundRenderbuffer();
        _FBO = device.genFramebuffer();
        device.bindFramebuffer(_FBO);
        device.framebufferTexture2D(Attachment::Color, _texture->getName());
        if (depthStencilFormat != 0) {
            _depthRenderBuffer = device.genRenderbuffer();
            device.bindRenderbuffer(_depthRenderBuffer);
            device.renderbufferStorage(depthStencilFormat, pixelsWide, pixelsHigh);
            device.framebufferRenderbuffer(Attachment::Depth, _depthRenderBuffer);
            // The packed format holds depth and stencil together, so the same buffer is attached
            // twice; other formats serve as depth only.
            if (depthStencilFormat == RenderbufferFormat::DEPTH24_STENCIL8)
                device.framebufferRenderbuffer(Attachment::Stencil, _depthRenderBuffer);
        }
        // Asked while the new framebuffer is still bound, since the status is that of the bound
        // one. The bindings are restored before the result is judged, so the failure path leaves
        // them right as well.
        const unsigned int status = device.checkFramebufferStatus();
        device.bindFramebuffer(oldFBO);
        device.bindRenderbuffer(oldRBO);
        if (status != FRAMEBUFFER_COMPLETE) {
            log("-----RenderTexture: the framebuffer is incomplete (0x%x)----", status);
            releaseGL();
            return false;
        }
    }
    _texture->setAntiAliasTexParameters();

    Sprite* sprite = Sprite::createWithTexture(_texture);
    if (!sprite)
        return false;
    sprite->setFlippedY(true);
    // The texture's colours are already multiplied by alpha. Half-transparent red is stored as
    // about (128, 0, 0, 128), and ordinary alpha blending would halve the red once more, to 64.
    sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    setSprite(sprite);
    setContentSize(Size(static_cast<float>(w), static_cast<float>(h)));
    return true;
}

void RenderTexture::setSprite(Sprite* sprite)
{
    // Retained before the old one is released, so setting the same sprite again cannot free it in
    // between. The sprite is not added as a child; visit() draws it separately.
    CC_SAFE_RETAIN(sprite);
    CC_SAFE_RELEASE(_sprite);
    _sprite = sprite;
}

void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    // All ten numbers are taken or none, so a bad one leaves the earlier setting whole. Once
    // accepted, the setting holds for later recordings too.
    if (!acceptFinite("RenderTexture setVirtualViewport",
                      {rtBegin.x, rtBegin.y, fullRect.origin.x, fullRect.origin.y, fullRect.size.width,
                       fullRect.size.height, fullViewport.origin.x, fullViewport.origin.y, fullViewport.size.width,
                       fullViewport.size.height}))
        return;
    _rtBegin = rtBegin;
    _fullRect = fullRect;
    _fullViewport = fullViewport;
    _rtTransformChanged = true;
}

// --- recording --------------------------------------------------------------------------------

void RenderTexture::begin()
{
    // No flags, so the texture keeps what it held and new drawing goes on top.
    beginWithClear(0, 0, 0, 0, 1.0f, 0, 0);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // The depth and stencil values are mere fillers here, as the flags name only the colour
    // buffer.
    beginWithClear(r, g, b, a, 1.0f, 0, ClearBuffer::COLOR);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, ClearBuffer::COLOR | ClearBuffer::DEPTH);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   ClearBuffer::COLOR | ClearBuffer::DEPTH | ClearBuffer::STENCIL);
}

// The other begin calls and the auto-draw end here. Nothing touches GL yet: the commands are only
// queued, in the order of switching to the target, then clearing, then whatever the caller draws.
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   unsigned int flags)
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    const Size size = getContentSize();
    const Size fullSize = _rtTransformChanged ? _fullRect.size : size;
    // The projection spans points while the viewport spans pixels, so content laid out 100 points
    // wide fills a 200 pixel texture at scale 2. A virtual viewport widens it to the whole frame,
    // of which this target then shows its part.
    Mat4::createOrthographicOffCenter(0, fullSize.width, 0, fullSize.height, -1024, 1024, &_projectionMatrix);

    // The group command joins the queue in use before the push; after it, added commands land in
    // the group's own queue.
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beginCommand.init(_globalZOrder);
    _beginCommand.func = [this] { onBegin(); };
    renderer->addCommand(&_beginCommand);

    // A clear value that is no finite number: the recording begins all the
    // same (its end() still pairs with it), without the clear.
    if (flags && !acceptFinite("RenderTexture clear", {r, g, b, a, depthValue}))
        flags = 0;
    _beginClearFlags = flags;
    if (flags) {
        _pendingClearColor = Color4F(r, g, b, a);
        _pendingClearDepth = depthValue;
        _pendingClearStencil = stencilValue;
        _clearCommand.init(_globalZOrder);
        // The values are captured by copy, so changing the members later does not alter a clear
        // already queued.
        _clearCommand.func = [this, flags, color = _pendingClearColor, depthValue, stencilValue] {
            GLDevice& device = GL::device();
            // A GL clear obeys the write masks. A mask left closed by earlier drawing would keep
            // old colour, depth or stencil, so all three are opened first.
            device.colorMask(true, true, true, true);
            device.clearColor(color.r, color.g, color.b, color.a);
            device.clearDepth(depthValue);
            device.clearStencil(stencilValue);
            device.depthMask(true);
            device.stencilMask(0xFF);
            device.clear(flags);
        };
        renderer->addCommand(&_clearCommand);
    }
}

void RenderTexture::end()
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    _endCommand.init(_globalZOrder);
    _endCommand.func = [this] { onEnd(); };
    // Added before the pop, so that the restoring command belongs to the group; after the pop it
    // would go to the outer queue.
    renderer->addCommand(&_endCommand);
    renderer->popGroup();
}

// Queued like any recording, so the pixels change when the renderer reaches the group and not on
// return.
void RenderTexture::clear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a);
    end();
}

void RenderTexture::clearDepth(float depthValue)
{
    beginWithClear(0, 0, 0, 0, depthValue, 0, ClearBuffer::DEPTH);
    end();
}

void RenderTexture::clearStencil(int stencilValue)
{
    beginWithClear(0, 0, 0, 0, 1.0f, stencilValue, ClearBuffer::STENCIL);
    end();
}

void RenderTexture::onBegin()
{
    Director* director = Director::getInstance();
    // Saved in every case, even with the matrices kept or without a framebuffer, because onEnd()
    // loads both back in every case.
    _oldProjectionMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _oldTransformMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // With the matrices kept, the drawing uses the projection and model view in force outside the
    // recording.
    if (!_keepMatrix) {
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _projectionMatrix);
        director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
    if (!_FBO)
        return; // made without GL: nothing to bind
    GLDevice& device = GL::device();
    device.getViewport(_oldViewport);
    _oldFBO = static_cast<int>(device.boundFramebuffer());
    // A clip around the texture's node cuts its sprite on the screen, not
    // what is drawn into the texture.
    _outerScissorOn = device.isEnabled(Capability::ScissorTest);
    if (_outerScissorOn) {
        // The box is saved along with the switch, since drawing inside the recording may set a
        // scissor box of its own.
        device.getScissorBox(_outerScissor);
        device.disable(Capability::ScissorTest);
    }
    // An empty full rectangle would divide by zero below, so it falls back to the whole texture.
    if (_rtTransformChanged && _fullRect.size.width > 0 && _fullRect.size.height > 0) {
        const float sx = _fullViewport.size.width / _fullRect.size.width;
        const float sy = _fullViewport.size.height / _fullRect.size.height;
        // The full frame's viewport is shifted until rtBegin falls on the texture's corner. With a
        // 400 x 200 full rectangle at 0, 0, an 800 x 400 viewport at 0, 0 and rtBegin (100, 50),
        // both scales are 2 and the viewport starts at (-200, -100), so point (100, 50) lands on
        // pixel (0, 0).
        device.viewport(static_cast<int>(_fullViewport.origin.x - (_rtBegin.x - _fullRect.origin.x) * sx),
                        static_cast<int>(_fullViewport.origin.y - (_rtBegin.y - _fullRect.origin.y) * sy),
                        static_cast<int>(_fullViewport.size.width),
                        static_cast<int>(_fullViewport.size.height));
    } else {
        device.viewport(0, 0, _pixelsWide, _pixelsHigh);
    }
    device.bindFramebuffer(_FBO);
}

void RenderTexture::onEnd()
{
    Director* director = Director::getInstance();
    // The same test as in onBegin(), which saved no framebuffer or viewport when there was none to
    // bind.
    if (_FBO) {
        GLDevice& device = GL::device();
        device.bindFramebuffer(static_cast<unsigned int>(_oldFBO));
        device.viewport(_oldViewport[0], _oldViewport[1], _oldViewport[2], _oldViewport[3]);
        // Only a scissor test that onBegin() switched off is switched on again, with its former
        // box.
        if (_outerScissorOn) {
            device.enable(Capability::ScissorTest);
            device.scissor(_outerScissor[0], _outerScissor[1], _outerScissor[2], _outerScissor[3]);
        }
    }
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _oldProjectionMatrix);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _oldTransformMatrix);
}

// --- drawing ------------------------------------------------------------------------------------

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // This node's own children are not visited here, only by draw() into the texture, so they
    // reach the screen through the sprite and only while auto-draw is on.
    if (!_visible)
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    // Auto-drawn children go into the texture before the sprite shows it,
    // so the frame shows this frame's drawing.
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    if (_sprite)
        _sprite->visit(renderer, _modelViewTransform, flags);
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Without auto-draw the texture keeps what explicit begin and end calls put there.
    if (!_autoDraw)
        return;
    // Children draw into the texture, cleared by the clear flags first.
    beginWithClear(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a, _clearDepth, _clearStencil,
                   _clearFlags);
    sortAllChildren();
    // The sprite is passed over in case it was also added as a child: it would sample the very
    // texture being drawn into, which GL leaves undefined.
    for (Node* child : _children)
        if (child != _sprite)
            child->visit(renderer, transform, flags);
    end();
}

// --- reading back ----------------------------------------------------------------------------------

Image* RenderTexture::newImage(bool flipImage)
{
    // Reads at once, so a recording still waiting in the render queue is not in the image yet.
    if (!_FBO || !_texture)
        return nullptr; // made without GL: no pixels to read
    const int width = _pixelsWide, height = _pixelsHigh;
    // Pixels are read back as four bytes each, whatever format the texture was made with.
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> bottomFirst(row * static_cast<size_t>(height));
    GLDevice& device = GL::device();
    const unsigned int oldFBO = device.boundFramebuffer();
    device.bindFramebuffer(_FBO);
    const bool read = device.readPixels(0, 0, width, height, bottomFirst.data());
    // Rebound before the result is tested, so a failed read does not leave this framebuffer bound.
    device.bindFramebuffer(oldFBO);
    if (!read)
        return nullptr;

    std::vector<unsigned char> pixels(bottomFirst.size());
    for (int y = 0; y < height; ++y) {
        // With a height of 3 and flipping on, rows 0, 1 and 2 are taken from 2, 1 and 0; without
        // it they are copied straight.
        const int from = flipImage ? height - 1 - y : y;
        std::memcpy(&pixels[static_cast<size_t>(y) * row], &bottomFirst[static_cast<size_t>(from) * row], row);
    }
    auto* image = new Image();
    // 8 bits a channel, and the last argument marks the colours as premultiplied, as the target
    // holds them.
    if (!image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, true)) {
        image->release();
        return nullptr;
    }
    return image;
}

bool RenderTexture::saveToFile(const std::string& filename, bool isRGBA, SaveCallback callback)
{
    const std::string ext = lowerExtension(filename);
    // JPEG has no alpha channel, so the caller's isRGBA is replaced by false.
    if (ext == ".jpg" || ext == ".jpeg")
        return saveToFile(filename, Image::Format::JPG, false, std::move(callback));
    if (ext == ".png")
        return saveToFile(filename, Image::Format::PNG, isRGBA, std::move(callback));
    log("-----RenderTexture: only .png and .jpg files can be saved, not %s----", filename.c_str());
    // On a refusal the callback runs before this call returns.
    if (callback)
        callback(this, std::string());
    return false;
}

bool RenderTexture::saveToFile(const std::string& filename, Image::Format format, bool isRGBA,
                               SaveCallback callback)
{
    const std::string ext = lowerExtension(filename);
    // The format and the extension must agree: PNG with "a.jpg" is refused, and so is a format
    // other than these two.
    const bool extensionFits = format == Image::Format::PNG ? ext == ".png"
                               : format == Image::Format::JPG ? (ext == ".jpg" || ext == ".jpeg")
                                                              : false;
    // A leading slash makes the name a full path as it stands. Other names are put under the
    // writable path, which is why their ".." parts are refused.
    const bool absolute = !filename.empty() && filename[0] == '/';
    if (!extensionFits || filename.empty() || (!absolute && climbsOut(filename))) {
        log("-----RenderTexture: refusing to save %s----", filename.c_str());
        if (callback)
            callback(this, std::string());
        return false;
    }
    const std::string fullPath = absolute ? filename : FileUtils::getInstance()->getWritablePath() + filename;
    // Only finished entries go; the renderer may still hold the addresses of the others.
    _pendingSaves.remove_if([](const PendingSave& save) { return save.done; });
    PendingSave& save = _pendingSaves.emplace_back();
    save.command.init(_globalZOrder);
    // The renderer holds the command's address until the frame draws: the
    // texture stays until then, even when a script lets go of it at once.
    retain();
    // The entry is captured by reference, which works because list elements do not move when
    // others come or go. The path and callback are copies, as the caller's may be gone by the time
    // the frame is drawn.
    save.command.func = [this, &save, fullPath, isRGBA, callback] {
        onSaveToFile(fullPath, isRGBA);
        save.done = true;
        if (callback)
            callback(this, _lastSaveOk ? fullPath : std::string());
        // Not released here: that may delete this command while it runs.
        autorelease();
    };
    // Left to the renderer because recorded drawing reaches the texture only at render time;
    // reading here would miss it.
    Director::getInstance()->getRenderer()->addCommand(&save.command);
    // True means that the save is queued, not that it worked.
    return true;
}

void RenderTexture::onSaveToFile(const std::string& fullPath, bool isRGBA)
{
    Image* image = newImage(true);
    // A null image counts as a failure without being touched. The second argument asks for the
    // alpha to be dropped, hence the negation.
    _lastSaveOk = image && image->saveToFile(fullPath, !isRGBA);
    if (!_lastSaveOk)
        log("-----RenderTexture: could not save %s----", fullPath.c_str());
    CC_SAFE_RELEASE(image);
}

} // namespace cocos2d
