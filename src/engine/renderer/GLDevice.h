#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/DeviceTypes.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class GLView;

// The engine's GL operations. Two back ends: the real one calls GL, the null
// one keeps every engine object working without pixels (it makes no objects,
// finds nothing, reads back nothing and draws nothing). GL::device() answers
// the one matching the current context, so callers never ask whether GL is
// there.
class GLDevice
{
public:
    virtual ~GLDevice() = default;

    // True for the back end that reaches GL.
    virtual bool drawsPixels() const = 0;

    // The largest texture side; `fallback` when there is no GL to ask.
    virtual int maxTextureSize(int fallback) = 0;
    virtual int stencilBits() = 0;
    // The bits of sub-pixel precision the rasteriser places vertices with.
    virtual int subpixelBits() = 0;

    virtual void enable(Capability capability) = 0;
    virtual void disable(Capability capability) = 0;
    virtual bool isEnabled(Capability capability) = 0;

    virtual void colorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual void depthMask(bool write) = 0;
    virtual void depthFunc(CompareFunc func) = 0;
    virtual void cullFace(Face face) = 0;
    virtual void lineWidth(float width) = 0;
    virtual void stencilMask(unsigned int mask) = 0;
    virtual void stencilFunc(CompareFunc func, int ref, unsigned int mask) = 0;
    virtual void stencilOp(StencilAction fail, StencilAction depthFail, StencilAction depthPass) = 0;

    // The stencil test with its function, operations and masks, and the depth
    // write mask: what a stencil clip changes and puts back.
    struct StencilState
    {
        bool enabled = false;
        int writeMask = 0;
        CompareFunc func = CompareFunc::Always;
        int ref = 0, valueMask = 0;
        StencilAction fail = StencilAction::Keep, passDepthFail = StencilAction::Keep,
                      passDepthPass = StencilAction::Keep;
        bool depthWriteMask = true;
    };
    virtual StencilState stencilState() = 0;
    // Puts back the stencil part of `state` (the depth mask is the caller's).
    virtual void restoreStencil(const StencilState& state) = 0;

    virtual void clearColor(float red, float green, float blue, float alpha) = 0;
    virtual void clearDepth(float depth) = 0;
    virtual void clearStencil(int value) = 0;
    // `buffers`: ClearBuffer bits.
    virtual void clear(unsigned int buffers) = 0;

    virtual void getViewport(int viewport[4]) = 0;
    virtual void viewport(int x, int y, int width, int height) = 0;
    virtual void getScissorBox(int box[4]) = 0;
    virtual void scissor(int x, int y, int width, int height) = 0;

    // Objects: 0 from the null back end.
    virtual unsigned int genBuffer() = 0;
    virtual void bufferData(BufferTarget target, std::ptrdiff_t size, const void* data, BufferUsage usage) = 0;
    virtual unsigned int genFramebuffer() = 0;
    virtual void deleteFramebuffer(unsigned int framebuffer) = 0;
    virtual unsigned int boundFramebuffer() = 0;
    virtual void bindFramebuffer(unsigned int framebuffer) = 0;
    virtual void framebufferTexture2D(Attachment attachment, unsigned int texture) = 0;
    virtual void framebufferRenderbuffer(Attachment attachment, unsigned int renderbuffer) = 0;
    // FRAMEBUFFER_COMPLETE from the null back end.
    virtual unsigned int checkFramebufferStatus() = 0;
    virtual unsigned int genRenderbuffer() = 0;
    virtual void deleteRenderbuffer(unsigned int renderbuffer) = 0;
    virtual unsigned int boundRenderbuffer() = 0;
    virtual void bindRenderbuffer(unsigned int renderbuffer) = 0;
    // `format`: a RenderbufferFormat.
    virtual void renderbufferStorage(unsigned int format, int width, int height) = 0;

    // Tightly packed RGBA rows, bottom row first; false when nothing was read.
    virtual bool readPixels(int x, int y, int width, int height, unsigned char* rgba) = 0;
    // GL's error flag, cleared by asking (NO_DEVICE_ERROR from the null back end).
    virtual unsigned int error() = 0;

    // Textures work on the one bound through the state cache.
    virtual unsigned int genTexture() = 0;
    // TextureFilter and TextureWrap values.
    virtual void texParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS,
                               unsigned int wrapT) = 0;
    // Rows tightly packed; answers GL's error (NO_DEVICE_ERROR from the null back end).
    virtual unsigned int texImage2D(TexelFormat format, int width, int height, TexelType type, const void* pixels) = 0;
    virtual void texSubImage2D(int x, int y, int width, int height, TexelFormat format, TexelType type,
                               const void* pixels) = 0;
    virtual void generateMipmap() = 0;

    // `pointer` is an offset into the bound buffer, or client memory with none bound.
    virtual void vertexAttribPointer(unsigned int index, int size, DataType type, bool normalized, int stride,
                                     const void* pointer) = 0;
    virtual void drawArrays(PrimitiveType mode, int first, int count) = 0;
    virtual void drawElements(PrimitiveType mode, int count, DataType indexType, const void* indices) = 0;

    // Shaders and programs: 0 (no object), -1 (no location), false and an
    // empty log from the null back end.
    virtual unsigned int createProgram() = 0;
    virtual unsigned int createShader(ShaderStage stage) = 0;
    // Compiles `source` into `shader`; `log` gets the compiler's log. False when it did not compile.
    virtual bool compileShader(unsigned int shader, const std::string& source, std::string* log) = 0;
    virtual void attachShader(unsigned int program, unsigned int shader) = 0;
    virtual void detachShader(unsigned int program, unsigned int shader) = 0;
    virtual void deleteShader(unsigned int shader) = 0;
    virtual void bindAttribLocation(unsigned int program, unsigned int index, const char* name) = 0;
    // Links; `log` gets the linker's log. False when it did not link.
    virtual bool linkProgram(unsigned int program, std::string* log) = 0;
    struct ActiveVariable
    {
        std::string name;
        int size = 0;
        unsigned int type = 0; // GL's number for the variable's type, as scripts see it
    };
    virtual std::vector<ActiveVariable> activeAttributes(unsigned int program) = 0;
    virtual std::vector<ActiveVariable> activeUniforms(unsigned int program) = 0;
    virtual int attribLocation(unsigned int program, const char* name) = 0;
    virtual int uniformLocation(unsigned int program, const char* name) = 0;
    // Uploads `count` values of `components` ints or floats (1..4), or
    // `count` square matrices of side `side` (2..4), to the program in use.
    virtual void uniformInts(int location, int components, int count, const int* values) = 0;
    virtual void uniformFloats(int location, int components, int count, const float* values) = 0;
    virtual void uniformMatrices(int location, int side, int count, const float* values) = 0;

    // Sends the GL commands given so far on, without waiting for them.
    virtual void flush() = 0;
    // Returns once every GL command given so far has run.
    virtual void finish() = 0;
};

namespace GL {

// The back end for the calling thread: the real one while an engine GL
// context is current (opening one waiting for first need), else the null one.
GLDevice& device();

// A context made on first need: the first device() on the calling thread
// while none is current runs `open` once (which makes one current). One is
// waiting at a time; a later call replaces it. `owner` names who may drop it.
void openOnFirstNeed(const void* owner, std::function<void()> open);
// Forgets the waiting `open` of `owner`, if it is still waiting.
void dropFirstNeed(const void* owner);
// Runs the waiting `open` of `owner` now, if it is still waiting.
void meetFirstNeed(const void* owner);

} // namespace GL

// Clips drawing by the scissor test to the upright box around a rectangle of
// a node's space as the bound target shows it: mapped by the node's
// transform, the projection drawn with now (the camera's, a render
// texture's, a grid capture's) and the viewport, so a clip is the same in a
// window of any size, a render texture and under any camera. A turned or
// mirrored rectangle clips to the upright box around it. The box keeps
// exactly the pixels GL fills for a rectangle there: those whose centre is
// inside, a centre on the left or bottom edge in and one on the right or top
// edge out, with the edges placed on the rasteriser's sub-pixel grid. Within
// the box of a clip already on; end() puts the test and box back as they
// were.
class ScissorClip
{
public:
    void begin(const Mat4& modelView, const Rect& rect);
    void end();

    // The box begin() would set (before bounding by a clip already on), in
    // pixels of the bound target: x, y, width, height.
    static void targetBox(const Mat4& modelView, const Rect& rect, int box[4]);

private:
    bool _began = false;
    bool _hadScissor = false;
    int _savedBox[4] = {0, 0, 0, 0};
};

} // namespace cocos2d
