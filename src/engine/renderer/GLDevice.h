#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/math/Geometry.h"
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
    virtual GLint maxTextureSize(GLint fallback) = 0;
    virtual GLint stencilBits() = 0;

    virtual void enable(GLenum capability) = 0;
    virtual void disable(GLenum capability) = 0;
    virtual bool isEnabled(GLenum capability) = 0;

    virtual void colorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual void depthMask(bool write) = 0;
    virtual void depthFunc(GLenum func) = 0;
    virtual void cullFace(GLenum face) = 0;
    virtual void lineWidth(float width) = 0;
    virtual void stencilMask(GLuint mask) = 0;
    virtual void stencilFunc(GLenum func, GLint ref, GLuint mask) = 0;
    virtual void stencilOp(GLenum fail, GLenum depthFail, GLenum depthPass) = 0;

    // The stencil test with its function, operations and masks, and the depth
    // write mask: what a stencil clip changes and puts back.
    struct StencilState
    {
        bool enabled = false;
        GLint writeMask = 0, func = GL_ALWAYS, ref = 0, valueMask = 0;
        GLint fail = GL_KEEP, passDepthFail = GL_KEEP, passDepthPass = GL_KEEP;
        bool depthWriteMask = true;
    };
    virtual StencilState stencilState() = 0;
    // Puts back the stencil part of `state` (the depth mask is the caller's).
    virtual void restoreStencil(const StencilState& state) = 0;

    virtual void clearColor(float red, float green, float blue, float alpha) = 0;
    virtual void clearDepth(float depth) = 0;
    virtual void clearStencil(GLint value) = 0;
    virtual void clear(GLbitfield buffers) = 0;

    virtual void getViewport(GLint viewport[4]) = 0;
    virtual void viewport(GLint x, GLint y, GLsizei width, GLsizei height) = 0;
    virtual void scissor(GLint x, GLint y, GLsizei width, GLsizei height) = 0;

    // Objects: 0 from the null back end.
    virtual GLuint genBuffer() = 0;
    virtual void bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) = 0;
    virtual GLuint genFramebuffer() = 0;
    virtual void deleteFramebuffer(GLuint framebuffer) = 0;
    virtual GLuint boundFramebuffer() = 0;
    virtual void bindFramebuffer(GLuint framebuffer) = 0;
    virtual void framebufferTexture2D(GLenum attachment, GLuint texture) = 0;
    virtual void framebufferRenderbuffer(GLenum attachment, GLuint renderbuffer) = 0;
    // GL_FRAMEBUFFER_COMPLETE from the null back end.
    virtual GLenum checkFramebufferStatus() = 0;
    virtual GLuint genRenderbuffer() = 0;
    virtual void deleteRenderbuffer(GLuint renderbuffer) = 0;
    virtual GLuint boundRenderbuffer() = 0;
    virtual void bindRenderbuffer(GLuint renderbuffer) = 0;
    virtual void renderbufferStorage(GLenum format, GLsizei width, GLsizei height) = 0;

    // Tightly packed RGBA rows, bottom row first; false when nothing was read.
    virtual bool readPixels(GLint x, GLint y, GLsizei width, GLsizei height, unsigned char* rgba) = 0;
    // GL's error flag, cleared by asking (GL_NO_ERROR from the null back end).
    virtual GLenum error() = 0;

    // Textures work on the one bound through the state cache.
    virtual GLuint genTexture() = 0;
    virtual void texParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT) = 0;
    // Rows tightly packed; answers GL's error (GL_NO_ERROR from the null back end).
    virtual GLenum texImage2D(GLenum format, GLsizei width, GLsizei height, GLenum type, const void* pixels) = 0;
    virtual void texSubImage2D(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               const void* pixels) = 0;
    virtual void generateMipmap() = 0;

    // `pointer` is an offset into the bound buffer, or client memory with none bound.
    virtual void vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized, GLsizei stride,
                                     const void* pointer) = 0;
    virtual void drawArrays(GLenum mode, GLint first, GLsizei count) = 0;
    virtual void drawElements(GLenum mode, GLsizei count, GLenum indexType, const void* indices) = 0;

    // Shaders and programs: 0 (no object), -1 (no location), false and an
    // empty log from the null back end.
    virtual GLuint createProgram() = 0;
    virtual GLuint createShader(GLenum type) = 0;
    // Compiles `source` into `shader`; `log` gets the compiler's log. False when it did not compile.
    virtual bool compileShader(GLuint shader, const std::string& source, std::string* log) = 0;
    virtual void attachShader(GLuint program, GLuint shader) = 0;
    virtual void detachShader(GLuint program, GLuint shader) = 0;
    virtual void deleteShader(GLuint shader) = 0;
    virtual void bindAttribLocation(GLuint program, GLuint index, const char* name) = 0;
    // Links; `log` gets the linker's log. False when it did not link.
    virtual bool linkProgram(GLuint program, std::string* log) = 0;
    struct ActiveVariable
    {
        std::string name;
        GLint size = 0;
        GLenum type = 0;
    };
    virtual std::vector<ActiveVariable> activeAttributes(GLuint program) = 0;
    virtual std::vector<ActiveVariable> activeUniforms(GLuint program) = 0;
    virtual GLint attribLocation(GLuint program, const char* name) = 0;
    virtual GLint uniformLocation(GLuint program, const char* name) = 0;
    // Uploads `count` values of `components` ints or floats (1..4), or
    // `count` square matrices of side `side` (2..4), to the program in use.
    virtual void uniformInts(GLint location, int components, GLsizei count, const GLint* values) = 0;
    virtual void uniformFloats(GLint location, int components, GLsizei count, const GLfloat* values) = 0;
    virtual void uniformMatrices(GLint location, int side, GLsizei count, const GLfloat* values) = 0;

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

// Clips drawing to a rectangle in points by the scissor test, and puts the
// scissor test and box back as they were.
class ScissorClip
{
public:
    void begin(GLView* view, const Rect& rectInPoints);
    void end(GLView* view);

private:
    bool _hadScissor = false;
    Rect _savedScissor;
};

} // namespace cocos2d
