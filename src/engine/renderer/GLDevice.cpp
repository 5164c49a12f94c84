#include "engine/renderer/GLDevice.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/platform/GLContext.h"
#include "engine/platform/GLView.h"

namespace cocos2d {
namespace {

class RealGLDevice final : public GLDevice
{
public:
    bool drawsPixels() const override { return true; }

    GLint maxTextureSize(GLint) override { return integer(GL_MAX_TEXTURE_SIZE); }
    GLint stencilBits() override { return integer(GL_STENCIL_BITS); }

    void enable(GLenum capability) override { glEnable(capability); }
    void disable(GLenum capability) override { glDisable(capability); }
    bool isEnabled(GLenum capability) override { return glIsEnabled(capability) == GL_TRUE; }

    void colorMask(bool red, bool green, bool blue, bool alpha) override
    {
        glColorMask(glBool(red), glBool(green), glBool(blue), glBool(alpha));
    }
    void depthMask(bool write) override { glDepthMask(glBool(write)); }
    void depthFunc(GLenum func) override { glDepthFunc(func); }
    void cullFace(GLenum face) override { glCullFace(face); }
    void lineWidth(float width) override { glLineWidth(width); }
    void stencilMask(GLuint mask) override { glStencilMask(mask); }
    void stencilFunc(GLenum func, GLint ref, GLuint mask) override { glStencilFunc(func, ref, mask); }
    void stencilOp(GLenum fail, GLenum depthFail, GLenum depthPass) override
    {
        glStencilOp(fail, depthFail, depthPass);
    }

    StencilState stencilState() override
    {
        StencilState state;
        state.enabled = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
        state.writeMask = integer(GL_STENCIL_WRITEMASK);
        state.func = integer(GL_STENCIL_FUNC);
        state.ref = integer(GL_STENCIL_REF);
        state.valueMask = integer(GL_STENCIL_VALUE_MASK);
        state.fail = integer(GL_STENCIL_FAIL);
        state.passDepthFail = integer(GL_STENCIL_PASS_DEPTH_FAIL);
        state.passDepthPass = integer(GL_STENCIL_PASS_DEPTH_PASS);
        GLboolean depthWrite = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        state.depthWriteMask = depthWrite == GL_TRUE;
        return state;
    }
    void restoreStencil(const StencilState& state) override
    {
        glStencilFunc(static_cast<GLenum>(state.func), state.ref, static_cast<GLuint>(state.valueMask));
        glStencilOp(static_cast<GLenum>(state.fail), static_cast<GLenum>(state.passDepthFail),
                    static_cast<GLenum>(state.passDepthPass));
        glStencilMask(static_cast<GLuint>(state.writeMask));
        if (!state.enabled)
            glDisable(GL_STENCIL_TEST);
    }

    void clearColor(float red, float green, float blue, float alpha) override
    {
        glClearColor(red, green, blue, alpha);
    }
    void clearDepth(float depth) override { glClearDepthf(depth); }
    void clearStencil(GLint value) override { glClearStencil(value); }
    void clear(GLbitfield buffers) override { glClear(buffers); }

    void getViewport(GLint viewport[4]) override { glGetIntegerv(GL_VIEWPORT, viewport); }
    void viewport(GLint x, GLint y, GLsizei width, GLsizei height) override { glViewport(x, y, width, height); }
    void scissor(GLint x, GLint y, GLsizei width, GLsizei height) override { glScissor(x, y, width, height); }

    GLuint genBuffer() override
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        return buffer;
    }
    void bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) override
    {
        glBufferData(target, size, data, usage);
    }
    GLuint genFramebuffer() override
    {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        return framebuffer;
    }
    void deleteFramebuffer(GLuint framebuffer) override { glDeleteFramebuffers(1, &framebuffer); }
    GLuint boundFramebuffer() override { return static_cast<GLuint>(integer(GL_FRAMEBUFFER_BINDING)); }
    void bindFramebuffer(GLuint framebuffer) override { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer); }
    void framebufferTexture2D(GLenum attachment, GLuint texture) override
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
    }
    void framebufferRenderbuffer(GLenum attachment, GLuint renderbuffer) override
    {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
    }
    GLenum checkFramebufferStatus() override { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }
    GLuint genRenderbuffer() override
    {
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        return renderbuffer;
    }
    void deleteRenderbuffer(GLuint renderbuffer) override { glDeleteRenderbuffers(1, &renderbuffer); }
    GLuint boundRenderbuffer() override { return static_cast<GLuint>(integer(GL_RENDERBUFFER_BINDING)); }
    void bindRenderbuffer(GLuint renderbuffer) override { glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer); }
    void renderbufferStorage(GLenum format, GLsizei width, GLsizei height) override
    {
        glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    }

    bool readPixels(GLint x, GLint y, GLsizei width, GLsizei height, unsigned char* rgba) override
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return true;
    }
    GLenum error() override { return glGetError(); }

    GLuint genTexture() override
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        return texture;
    }
    void texParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT) override
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapS));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapT));
    }
    GLenum texImage2D(GLenum format, GLsizei width, GLsizei height, GLenum type, const void* pixels) override
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, type, pixels);
        return glGetError();
    }
    void texSubImage2D(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const void* pixels) override
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format, type, pixels);
    }
    void generateMipmap() override { glGenerateMipmap(GL_TEXTURE_2D); }

    void vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized, GLsizei stride,
                             const void* pointer) override
    {
        glVertexAttribPointer(index, size, type, glBool(normalized), stride, pointer);
    }
    void drawArrays(GLenum mode, GLint first, GLsizei count) override { glDrawArrays(mode, first, count); }
    void drawElements(GLenum mode, GLsizei count, GLenum indexType, const void* indices) override
    {
        glDrawElements(mode, count, indexType, indices);
    }

    GLuint createProgram() override { return glCreateProgram(); }
    GLuint createShader(GLenum type) override { return glCreateShader(type); }
    bool compileShader(GLuint shader, const std::string& source, std::string* log) override
    {
        const GLchar* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint status = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        *log = infoLog(length, [shader](GLsizei size, GLchar* text) { glGetShaderInfoLog(shader, size, nullptr, text); });
        return status == GL_TRUE;
    }
    void attachShader(GLuint program, GLuint shader) override { glAttachShader(program, shader); }
    void detachShader(GLuint program, GLuint shader) override { glDetachShader(program, shader); }
    void deleteShader(GLuint shader) override { glDeleteShader(shader); }
    void bindAttribLocation(GLuint program, GLuint index, const char* name) override
    {
        glBindAttribLocation(program, index, name);
    }
    bool linkProgram(GLuint program, std::string* log) override
    {
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        *log = infoLog(length, [program](GLsizei size, GLchar* text) { glGetProgramInfoLog(program, size, nullptr, text); });
        return status == GL_TRUE;
    }
    std::vector<ActiveVariable> activeAttributes(GLuint program) override
    {
        return activeVariables(program, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib);
    }
    std::vector<ActiveVariable> activeUniforms(GLuint program) override
    {
        return activeVariables(program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform);
    }
    GLint attribLocation(GLuint program, const char* name) override { return glGetAttribLocation(program, name); }
    GLint uniformLocation(GLuint program, const char* name) override { return glGetUniformLocation(program, name); }
    void uniformInts(GLint location, int components, GLsizei count, const GLint* values) override
    {
        switch (components) {
        case 1: glUniform1iv(location, count, values); break;
        case 2: glUniform2iv(location, count, values); break;
        case 3: glUniform3iv(location, count, values); break;
        case 4: glUniform4iv(location, count, values); break;
        default: break;
        }
    }
    void uniformFloats(GLint location, int components, GLsizei count, const GLfloat* values) override
    {
        switch (components) {
        case 1: glUniform1fv(location, count, values); break;
        case 2: glUniform2fv(location, count, values); break;
        case 3: glUniform3fv(location, count, values); break;
        case 4: glUniform4fv(location, count, values); break;
        default: break;
        }
    }
    void uniformMatrices(GLint location, int side, GLsizei count, const GLfloat* values) override
    {
        switch (side) {
        case 2: glUniformMatrix2fv(location, count, GL_FALSE, values); break;
        case 3: glUniformMatrix3fv(location, count, GL_FALSE, values); break;
        case 4: glUniformMatrix4fv(location, count, GL_FALSE, values); break;
        default: break;
        }
    }

    void flush() override { glFlush(); }
    void finish() override { glFinish(); }

private:
    // A log of `length` bytes with its terminator, as GL reports it.
    template <typename Read>
    static std::string infoLog(GLint length, Read read)
    {
        if (length <= 1)
            return std::string();
        std::string text(static_cast<size_t>(length), '\0');
        read(length, &text[0]);
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    template <typename GetActive>
    static std::vector<ActiveVariable> activeVariables(GLuint program, GLenum countName, GLenum maxLengthName,
                                                       GetActive getActive)
    {
        GLint count = 0, maxLength = 0;
        glGetProgramiv(program, countName, &count);
        glGetProgramiv(program, maxLengthName, &maxLength);
        std::vector<GLchar> name(static_cast<size_t>(std::max(maxLength, 1)) + 1);
        std::vector<ActiveVariable> variables(static_cast<size_t>(std::max(count, 0)));
        for (GLint i = 0; i < count; ++i) {
            ActiveVariable& variable = variables[static_cast<size_t>(i)];
            GLsizei length = 0;
            getActive(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &variable.size,
                      &variable.type, name.data());
            variable.name.assign(name.data(), static_cast<size_t>(std::max(length, 0)));
        }
        return variables;
    }

    static GLboolean glBool(bool value) { return value ? GL_TRUE : GL_FALSE; }
    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
};

class NullGLDevice final : public GLDevice
{
public:
    bool drawsPixels() const override { return false; }

    GLint maxTextureSize(GLint fallback) override { return fallback; }
    GLint stencilBits() override { return 0; }

    void enable(GLenum) override {}
    void disable(GLenum) override {}
    bool isEnabled(GLenum) override { return false; }

    void colorMask(bool, bool, bool, bool) override {}
    void depthMask(bool) override {}
    void depthFunc(GLenum) override {}
    void cullFace(GLenum) override {}
    void lineWidth(float) override {}
    void stencilMask(GLuint) override {}
    void stencilFunc(GLenum, GLint, GLuint) override {}
    void stencilOp(GLenum, GLenum, GLenum) override {}
    StencilState stencilState() override { return StencilState(); }
    void restoreStencil(const StencilState&) override {}

    void clearColor(float, float, float, float) override {}
    void clearDepth(float) override {}
    void clearStencil(GLint) override {}
    void clear(GLbitfield) override {}

    void getViewport(GLint viewport[4]) override { viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0; }
    void viewport(GLint, GLint, GLsizei, GLsizei) override {}
    void scissor(GLint, GLint, GLsizei, GLsizei) override {}

    GLuint genBuffer() override { return 0; }
    void bufferData(GLenum, GLsizeiptr, const void*, GLenum) override {}
    GLuint genFramebuffer() override { return 0; }
    void deleteFramebuffer(GLuint) override {}
    GLuint boundFramebuffer() override { return 0; }
    void bindFramebuffer(GLuint) override {}
    void framebufferTexture2D(GLenum, GLuint) override {}
    void framebufferRenderbuffer(GLenum, GLuint) override {}
    GLenum checkFramebufferStatus() override { return GL_FRAMEBUFFER_COMPLETE; }
    GLuint genRenderbuffer() override { return 0; }
    void deleteRenderbuffer(GLuint) override {}
    GLuint boundRenderbuffer() override { return 0; }
    void bindRenderbuffer(GLuint) override {}
    void renderbufferStorage(GLenum, GLsizei, GLsizei) override {}

    bool readPixels(GLint, GLint, GLsizei, GLsizei, unsigned char*) override { return false; }
    GLenum error() override { return GL_NO_ERROR; }

    GLuint genTexture() override { return 0; }
    void texParameters(GLenum, GLenum, GLenum, GLenum) override {}
    GLenum texImage2D(GLenum, GLsizei, GLsizei, GLenum, const void*) override { return GL_NO_ERROR; }
    void texSubImage2D(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) override {}
    void generateMipmap() override {}

    void vertexAttribPointer(GLuint, GLint, GLenum, bool, GLsizei, const void*) override {}
    void drawArrays(GLenum, GLint, GLsizei) override {}
    void drawElements(GLenum, GLsizei, GLenum, const void*) override {}

    GLuint createProgram() override { return 0; }
    GLuint createShader(GLenum) override { return 0; }
    bool compileShader(GLuint, const std::string&, std::string* log) override
    {
        log->clear();
        return false;
    }
    void attachShader(GLuint, GLuint) override {}
    void detachShader(GLuint, GLuint) override {}
    void deleteShader(GLuint) override {}
    void bindAttribLocation(GLuint, GLuint, const char*) override {}
    bool linkProgram(GLuint, std::string* log) override
    {
        log->clear();
        return false;
    }
    std::vector<ActiveVariable> activeAttributes(GLuint) override { return {}; }
    std::vector<ActiveVariable> activeUniforms(GLuint) override { return {}; }
    GLint attribLocation(GLuint, const char*) override { return -1; }
    GLint uniformLocation(GLuint, const char*) override { return -1; }
    void uniformInts(GLint, int, GLsizei, const GLint*) override {}
    void uniformFloats(GLint, int, GLsizei, const GLfloat*) override {}
    void uniformMatrices(GLint, int, GLsizei, const GLfloat*) override {}

    void flush() override {}
    void finish() override {}
};

struct FirstNeed
{
    const void* owner = nullptr;
    std::thread::id thread;
    std::function<void()> open;
};
FirstNeed g_firstNeed;

void runFirstNeed()
{
    if (!g_firstNeed.open || g_firstNeed.thread != std::this_thread::get_id())
        return;
    // Taken out first: opening asks for the device again.
    std::function<void()> open = std::move(g_firstNeed.open);
    g_firstNeed = FirstNeed();
    open();
}

} // namespace

namespace GL {

GLDevice& device()
{
    static RealGLDevice real;
    static NullGLDevice null;
    // Here a context waiting for first need opens.
    if (!GLContext::current())
        runFirstNeed();
    if (GLContext::current())
        return real;
    return null;
}

void openOnFirstNeed(const void* owner, std::function<void()> open)
{
    g_firstNeed = FirstNeed{owner, std::this_thread::get_id(), std::move(open)};
}

void dropFirstNeed(const void* owner)
{
    if (g_firstNeed.owner == owner)
        g_firstNeed = FirstNeed();
}

void meetFirstNeed(const void* owner)
{
    if (g_firstNeed.owner == owner)
        runFirstNeed();
}

} // namespace GL

void ScissorClip::begin(GLView* view, const Rect& rectInPoints)
{
    GLDevice& device = GL::device();
    // Without pixels the view's scissor box stays as the game set it.
    if (!view || !device.drawsPixels())
        return;
    _hadScissor = device.isEnabled(GL_SCISSOR_TEST);
    _savedScissor = view->getScissorRect();
    device.enable(GL_SCISSOR_TEST);
    view->setScissorInPoints(rectInPoints.origin.x, rectInPoints.origin.y, rectInPoints.size.width,
                             rectInPoints.size.height);
}

void ScissorClip::end(GLView* view)
{
    GLDevice& device = GL::device();
    if (!device.drawsPixels())
        return;
    if (_hadScissor && view)
        view->setScissorInPoints(_savedScissor.origin.x, _savedScissor.origin.y, _savedScissor.size.width,
                                 _savedScissor.size.height);
    else
        device.disable(GL_SCISSOR_TEST);
}

} // namespace cocos2d
