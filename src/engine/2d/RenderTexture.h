#pragma once

#include <functional>
#include <list>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/platform/Image.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

class Sprite;

// An offscreen target: a texture of its own attached to a framebuffer object
// (with a depth-stencil buffer when asked). Drawing between begin() and end()
// goes into its group of the render queue, which at render time switches to
// the framebuffer, the texture's viewport and an orthographic projection of
// its size, then switches back. Its sprite shows the texture (flipped, as GL
// rows run bottom first). Without GL it keeps its sizes and sprite and draws
// nothing; newImage then gives null.
class RenderTexture : public Node
{
public:
    using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

    static RenderTexture* create(int w, int h, Texture2D::PixelFormat format, unsigned int depthStencilFormat);
    static RenderTexture* create(int w, int h, Texture2D::PixelFormat format);
    static RenderTexture* create(int w, int h);

    RenderTexture();
    ~RenderTexture() override;

    bool initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, unsigned int depthStencilFormat = 0);

    virtual void begin();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    void endToLua() { end(); }
    // Each clears at once, in a begin/end pair of its own.
    void clear(float r, float g, float b, float a);
    virtual void clearDepth(float depthValue);
    virtual void clearStencil(int stencilValue);

    // The texture's pixels now, rows top first when flipped (the default);
    // null without GL. The caller releases it.
    Image* newImage(bool flipImage = true);

    // Saves after the next rendered frame. A relative name goes under the
    // writable path; no name may climb out of it with "..". PNG or JPEG by
    // extension. The callback gets the full path on success and an empty one
    // on failure; false when the name is refused at once.
    bool saveToFile(const std::string& filename, bool isRGBA = true, SaveCallback callback = nullptr);
    bool saveToFile(const std::string& filename, Image::Format format, bool isRGBA = true,
                    SaveCallback callback = nullptr);

    Sprite* getSprite() const { return _sprite; }
    void setSprite(Sprite* sprite);
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    unsigned int getClearFlags() const { return _clearFlags; }
    void setClearFlags(unsigned int clearFlags) { _clearFlags = clearFlags; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& clearColor)
    {
        if (acceptFinite("RenderTexture setClearColor", {clearColor.r, clearColor.g, clearColor.b, clearColor.a}))
            _clearColor = clearColor;
    }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float clearDepth) { setFinite("RenderTexture setClearDepth", _clearDepth, clearDepth); }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int clearStencil) { _clearStencil = clearStencil; }
    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
    // Draws a part of a larger frame: `rtBegin` is this target's place in `fullRect`,
    // which maps to `fullViewport` in pixels.
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    unsigned int getFramebuffer() const { return _FBO; }
    Texture2D* getTexture() const { return _texture; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue, unsigned int flags);
    void onBegin();
    void onEnd();
    void onClear();
    void onSaveToFile(const std::string& fullPath, bool isRGBA);
    void releaseGL();

    unsigned int _FBO = 0;
    unsigned int _depthRenderBuffer = 0;
    int _oldFBO = 0;
    int _oldViewport[4] = {0, 0, 0, 0};
    bool _outerScissorOn = false; // a clip around the recording was on when it began
    int _outerScissor[4] = {0, 0, 0, 0}; // its box, in pixels of the target it was on
    Texture2D* _texture = nullptr; // retained
    Sprite* _sprite = nullptr;     // retained
    Texture2D::PixelFormat _pixelFormat = Texture2D::PixelFormat::RGBA8888;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;

    unsigned int _clearFlags = 0;
    Color4F _clearColor;
    float _clearDepth = 1.0f;
    int _clearStencil = 0;
    unsigned int _beginClearFlags = 0; // of the pair being recorded
    bool _autoDraw = false;
    bool _keepMatrix = false;
    bool _rtTransformChanged = false;
    Rect _fullRect;
    Rect _fullViewport;
    Vec2 _rtBegin;

    Mat4 _projectionMatrix;
    Mat4 _oldProjectionMatrix;
    Mat4 _oldTransformMatrix;

    GroupCommand _groupCommand;
    CustomCommand _beginCommand;
    CustomCommand _clearCommand;
    CustomCommand _endCommand;
    // One command per save asked for since the last frame, each run once by
    // the renderer; done ones are dropped at the next save.
    struct PendingSave
    {
        CustomCommand command;
        bool done = false;
    };
    std::list<PendingSave> _pendingSaves; // a list: the renderer holds the commands' addresses
    Color4F _pendingClearColor;
    float _pendingClearDepth = 1.0f;
    bool _lastSaveOk = false;
    int _pendingClearStencil = 0;
};

} // namespace cocos2d
