/*
 * Puts the engine's drawing calls behind one GLDevice interface with two implementations: one
 * forwards to OpenGL ES, the other does nothing and gives fixed answers. GL::device() picks
 * between them at each call by whether a GL context is current, and first runs a pending opening
 * that another part registered through openOnFirstNeed. ScissorClip at the end is built on that
 * device: begin() projects a rectangle to pixels, narrows it by the scissor in force and applies
 * it, and end() puts the earlier scissor back.
 */
#include "engine/renderer/GLDevice.h"

// The engine's one GL dialect is OpenGL ES 2.0, reached through libepoxy.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/platform/GLContext.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/RendererServices.h"

namespace cocos2d {
namespace {

// The engine's enums carry GL's numbers, so handing one to GL is a cast.
template <typename Enum>
constexpr GLenum gl(Enum value)
{
    // The cast checks nothing itself; the assertions below are what make it sound, so a new
    // enumerator needs its line there.
    return static_cast<GLenum>(value);
}

static_assert(gl(PrimitiveType::Points) == GL_POINTS && gl(PrimitiveType::Lines) == GL_LINES &&
              gl(PrimitiveType::LineLoop) == GL_LINE_LOOP && gl(PrimitiveType::LineStrip) == GL_LINE_STRIP &&
              gl(PrimitiveType::Triangles) == GL_TRIANGLES && gl(PrimitiveType::TriangleStrip) == GL_TRIANGLE_STRIP &&
              gl(PrimitiveType::TriangleFan) == GL_TRIANGLE_FAN);
static_assert(gl(Capability::CullFace) == GL_CULL_FACE && gl(Capability::DepthTest) == GL_DEPTH_TEST &&
              gl(Capability::StencilTest) == GL_STENCIL_TEST && gl(Capability::Blend) == GL_BLEND &&
              gl(Capability::ScissorTest) == GL_SCISSOR_TEST);
static_assert(gl(CompareFunc::Never) == GL_NEVER && gl(CompareFunc::Less) == GL_LESS &&
              gl(CompareFunc::Equal) == GL_EQUAL && gl(CompareFunc::LessOrEqual) == GL_LEQUAL &&
              gl(CompareFunc::Greater) == GL_GREATER && gl(CompareFunc::NotEqual) == GL_NOTEQUAL &&
              gl(CompareFunc::GreaterOrEqual) == GL_GEQUAL && gl(CompareFunc::Always) == GL_ALWAYS);
static_assert(gl(StencilAction::Zero) == GL_ZERO && gl(StencilAction::Invert) == GL_INVERT &&
              gl(StencilAction::Keep) == GL_KEEP && gl(StencilAction::Replace) == GL_REPLACE &&
              gl(StencilAction::Increment) == GL_INCR && gl(StencilAction::Decrement) == GL_DECR &&
              gl(StencilAction::IncrementWrap) == GL_INCR_WRAP && gl(StencilAction::DecrementWrap) == GL_DECR_WRAP);
static_assert(gl(Face::Front) == GL_FRONT && gl(Face::Back) == GL_BACK && gl(Face::FrontAndBack) == GL_FRONT_AND_BACK);
// Clear bits, renderbuffer formats, filters and wraps reach GL as plain integers without passing
// through gl(), so their values have to match GL's just the same.
static_assert(ClearBuffer::DEPTH == GL_DEPTH_BUFFER_BIT && ClearBuffer::STENCIL == GL_STENCIL_BUFFER_BIT &&
              ClearBuffer::COLOR == GL_COLOR_BUFFER_BIT);
static_assert(gl(BufferTarget::Vertices) == GL_ARRAY_BUFFER && gl(BufferTarget::Indices) == GL_ELEMENT_ARRAY_BUFFER);
static_assert(gl(BufferUsage::Stream) == GL_STREAM_DRAW && gl(BufferUsage::Static) == GL_STATIC_DRAW &&
              gl(BufferUsage::Dynamic) == GL_DYNAMIC_DRAW);
static_assert(gl(DataType::Byte) == GL_BYTE && gl(DataType::UnsignedByte) == GL_UNSIGNED_BYTE &&
              gl(DataType::Short) == GL_SHORT && gl(DataType::UnsignedShort) == GL_UNSIGNED_SHORT &&
              gl(DataType::Int) == GL_INT && gl(DataType::UnsignedInt) == GL_UNSIGNED_INT &&
              gl(DataType::Float) == GL_FLOAT);
static_assert(gl(ShaderStage::Fragment) == GL_FRAGMENT_SHADER && gl(ShaderStage::Vertex) == GL_VERTEX_SHADER);
static_assert(gl(Attachment::Color) == GL_COLOR_ATTACHMENT0 && gl(Attachment::Depth) == GL_DEPTH_ATTACHMENT &&
              gl(Attachment::Stencil) == GL_STENCIL_ATTACHMENT);
static_assert(RenderbufferFormat::DEPTH16 == GL_DEPTH_COMPONENT16 &&
              RenderbufferFormat::DEPTH24_STENCIL8 == GL_DEPTH24_STENCIL8_OES &&
              RenderbufferFormat::STENCIL8 == GL_STENCIL_INDEX8);
static_assert(FRAMEBUFFER_COMPLETE == GL_FRAMEBUFFER_COMPLETE && NO_DEVICE_ERROR == GL_NO_ERROR);
static_assert(gl(TexelFormat::Alpha) == GL_ALPHA && gl(TexelFormat::RGB) == GL_RGB &&
              gl(TexelFormat::RGBA) == GL_RGBA && gl(TexelFormat::Luminance) == GL_LUMINANCE &&
              gl(TexelFormat::LuminanceAlpha) == GL_LUMINANCE_ALPHA);
static_assert(gl(TexelType::UnsignedByte) == GL_UNSIGNED_BYTE &&
              gl(TexelType::UnsignedShort4444) == GL_UNSIGNED_SHORT_4_4_4_4 &&
              gl(TexelType::UnsignedShort5551) == GL_UNSIGNED_SHORT_5_5_5_1 &&
              gl(TexelType::UnsignedShort565) == GL_UNSIGNED_SHORT_5_6_5);
static_assert(TextureFilter::NEAREST == GL_NEAREST && TextureFilter::LINEAR == GL_LINEAR &&
              TextureFilter::NEAREST_MIPMAP_NEAREST == GL_NEAREST_MIPMAP_NEAREST &&
              TextureFilter::LINEAR_MIPMAP_NEAREST == GL_LINEAR_MIPMAP_NEAREST &&
              TextureFilter::NEAREST_MIPMAP_LINEAR == GL_NEAREST_MIPMAP_LINEAR &&
              TextureFilter::LINEAR_MIPMAP_LINEAR == GL_LINEAR_MIPMAP_LINEAR);
static_assert(TextureWrap::REPEAT == GL_REPEAT && TextureWrap::CLAMP_TO_EDGE == GL_CLAMP_TO_EDGE &&
              TextureWrap::MIRRORED_REPEAT == GL_MIRRORED_REPEAT);

// Before a call whose own error is read: an error an earlier call left
// behind (a script's uniform at a location its program lacks) is not this
// call's. Bounded, as a lost context answers an error for ever.
void dropStaleErrors()
{
    // Each glGetError call takes one recorded error away, so the loop repeats until GL reports
    // none or 16 calls have been made.
    for (int stale = 0; stale < 16 && glGetError() != GL_NO_ERROR; ++stale) {
    }
}

// Forwards to whatever context is current on the calling thread, so its calls need one. Most act
// on the object bound at that moment, not on one passed in: bind first, then upload, attach or set
// parameters.
class RealGLDevice final : public GLDevice
{
public:
    bool drawsPixels() const override { return true; }

    // The caller's fallback is ignored, as the driver can answer; NullGLDevice returns it instead.
    GLint maxTextureSize(GLint) override { return integer(GL_MAX_TEXTURE_SIZE); }
    GLint stencilBits() override { return integer(GL_STENCIL_BITS); }
    GLint subpixelBits() override
    {
        // -1 marks a value not asked for yet; an answer of 0 or more is kept, so later clips cost
        // no query.
        if (_subpixelBits < 0)
            _subpixelBits = integer(GL_SUBPIXEL_BITS);
        return _subpixelBits;
    }

    void enable(Capability capability) override { glEnable(gl(capability)); }
    void disable(Capability capability) override { glDisable(gl(capability)); }
    bool isEnabled(Capability capability) override { return glIsEnabled(gl(capability)) == GL_TRUE; }

    void colorMask(bool red, bool green, bool blue, bool alpha) override
    {
        glColorMask(glBool(red), glBool(green), glBool(blue), glBool(alpha));
    }
    void depthMask(bool write) override { glDepthMask(glBool(write)); }
    void depthFunc(CompareFunc func) override { glDepthFunc(gl(func)); }
    void cullFace(Face face) override { glCullFace(gl(face)); }
    void lineWidth(float width) override { glLineWidth(width); }
    void stencilMask(GLuint mask) override { glStencilMask(mask); }
    void stencilFunc(CompareFunc func, GLint ref, GLuint mask) override { glStencilFunc(gl(func), ref, mask); }
    void stencilOp(StencilAction fail, StencilAction depthFail, StencilAction depthPass) override
    {
        glStencilOp(gl(fail), gl(depthFail), gl(depthPass));
    }

    // Takes a snapshot for restoreStencil. These queries answer for front faces, which is enough
    // while the state is set through stencilFunc, stencilOp and stencilMask, as those set both
    // faces alike.
    StencilState stencilState() override
    {
        StencilState state;
        state.enabled = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
        state.writeMask = integer(GL_STENCIL_WRITEMASK);
        state.func = static_cast<CompareFunc>(integer(GL_STENCIL_FUNC));
        state.ref = integer(GL_STENCIL_REF);
        state.valueMask = integer(GL_STENCIL_VALUE_MASK);
        state.fail = static_cast<StencilAction>(integer(GL_STENCIL_FAIL));
        state.passDepthFail = static_cast<StencilAction>(integer(GL_STENCIL_PASS_DEPTH_FAIL));
        state.passDepthPass = static_cast<StencilAction>(integer(GL_STENCIL_PASS_DEPTH_PASS));
        GLboolean depthWrite = GL_TRUE;
        // Read with the boolean query because the depth write mask is a flag, unlike the integers
        // above.
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        state.depthWriteMask = depthWrite == GL_TRUE;
        return state;
    }
    void restoreStencil(const StencilState& state) override
    {
        glStencilFunc(gl(state.func), state.ref, static_cast<GLuint>(state.valueMask));
        glStencilOp(gl(state.fail), gl(state.passDepthFail), gl(state.passDepthPass));
        glStencilMask(static_cast<GLuint>(state.writeMask));
        if (!state.enabled)
            glDisable(GL_STENCIL_TEST);
    }

    void clearColor(float red, float green, float blue, float alpha) override
    {
        glClearColor(red, green, blue, alpha);
    }
    // ES takes the depth as a float, hence the f variant; GL clamps it to 0..1.
    void clearDepth(float depth) override { glClearDepthf(depth); }
    void clearStencil(GLint value) override { glClearStencil(value); }
    // The scissor test and the colour, depth and stencil write masks limit a clear as they limit a
    // draw: after depthMask(false) the depth buffer keeps its contents even when its bit is
    // passed.
    void clear(unsigned int buffers) override { glClear(buffers); }

    void getViewport(GLint viewport[4]) override { glGetIntegerv(GL_VIEWPORT, viewport); }
    void getScissorBox(GLint box[4]) override { glGetIntegerv(GL_SCISSOR_BOX, box); }
    void viewport(GLint x, GLint y, GLsizei width, GLsizei height) override { glViewport(x, y, width, height); }
    void scissor(GLint x, GLint y, GLsizei width, GLsizei height) override { glScissor(x, y, width, height); }

    GLuint genBuffer() override
    {
        // Starts at 0, the name of no buffer, so the result is defined even if GL writes nothing.
        // The other gen methods do the same.
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        return buffer;
    }
    // Replaces the whole storage of the buffer bound to `target`. Null data reserves `size` bytes
    // and leaves their contents undefined.
    void bufferData(BufferTarget target, std::ptrdiff_t size, const void* data, BufferUsage usage) override
    {
        glBufferData(gl(target), static_cast<GLsizeiptr>(size), data, gl(usage));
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
    // Attaches mipmap level 0 to the bound framebuffer; a texture of 0 detaches what was there.
    void framebufferTexture2D(Attachment attachment, GLuint texture) override
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, gl(attachment), GL_TEXTURE_2D, texture, 0);
    }
    void framebufferRenderbuffer(Attachment attachment, GLuint renderbuffer) override
    {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, gl(attachment), GL_RENDERBUFFER, renderbuffer);
    }
    unsigned int checkFramebufferStatus() override { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }
    GLuint genRenderbuffer() override
    {
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        return renderbuffer;
    }
    void deleteRenderbuffer(GLuint renderbuffer) override { glDeleteRenderbuffers(1, &renderbuffer); }
    GLuint boundRenderbuffer() override { return static_cast<GLuint>(integer(GL_RENDERBUFFER_BINDING)); }
    void bindRenderbuffer(GLuint renderbuffer) override { glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer); }
    void renderbufferStorage(unsigned int format, GLsizei width, GLsizei height) override
    {
        glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    }

    bool readPixels(GLint x, GLint y, GLsizei width, GLsizei height, unsigned char* rgba) override
    {
        // Clears older errors so that an error() call made after this one can speak for the read.
        dropStaleErrors();
        // Packs the rows without padding, as callers compute offsets from width * 4. With an
        // alignment of 8, a row 3 pixels wide would take 16 bytes instead of 12 and overrun a
        // buffer sized for the pixels alone.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return true;
    }
    // Reading an error also clears it, so a second call does not report the same one.
    unsigned int error() override { return glGetError(); }

    GLuint genTexture() override
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        return texture;
    }
    // The four settings belong to the texture bound on the active unit and stay with that texture,
    // not with the unit.
    void texParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS, unsigned int wrapT) override
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapS));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapT));
    }
    // Gives the bound texture new storage for level 0 and returns the error of this upload, which
    // is why older ones are dropped first. Null pixels allocate without filling.
    unsigned int texImage2D(TexelFormat format, GLsizei width, GLsizei height, TexelType type,
                            const void* pixels) override
    {
        dropStaleErrors();
        // Source rows are tightly packed. An RGB row 3 pixels wide is 9 bytes; with GL's default
        // alignment of 4 it would step 12 and skew the image from the second row on.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The same format is passed twice because ES 2.0 wants the internal format and the pixel
        // format to be equal.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl(format)), width, height, 0, gl(format), gl(type), pixels);
        return glGetError();
    }
    void texSubImage2D(GLint x, GLint y, GLsizei width, GLsizei height, TexelFormat format, TexelType type,
                       const void* pixels) override
    {
        // Alignment is context state that other code may change, so it is set before each upload
        // and not assumed from texImage2D.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, gl(format), gl(type), pixels);
    }
    void generateMipmap() override { glGenerateMipmap(GL_TEXTURE_2D); }

    // With a vertex buffer bound, `pointer` is a byte offset into it; with none it is an address
    // in memory. GL records the buffer bound at this call, so it must be bound before and may be
    // changed after.
    void vertexAttribPointer(GLuint index, GLint size, DataType type, bool normalized, GLsizei stride,
                             const void* pointer) override
    {
        glVertexAttribPointer(index, size, gl(type), glBool(normalized), stride, pointer);
    }
    void drawArrays(PrimitiveType mode, GLint first, GLsizei count) override { glDrawArrays(gl(mode), first, count); }
    // `count` is a number of indices, not of primitives: two separate triangles take 6. With an
    // index buffer bound, `indices` is a byte offset into it.
    void drawElements(PrimitiveType mode, GLsizei count, DataType indexType, const void* indices) override
    {
        glDrawElements(gl(mode), count, gl(indexType), indices);
    }

    GLuint createProgram() override { return glCreateProgram(); }
    GLuint createShader(ShaderStage stage) override { return glCreateShader(gl(stage)); }
    // Compiles and returns the result, with the driver's messages in `log`. The log is overwritten
    // on success too, since a driver may have warnings to give, so it must point to a string.
    bool compileShader(GLuint shader, const std::string& source, std::string* log) override
    {
        const GLchar* text = source.c_str();
        // A null length array tells GL that the source ends at its terminator, which c_str()
        // supplies.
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
    // A shader still attached to a program is only marked here; GL frees it once it is detached.
    void deleteShader(GLuint shader) override { glDeleteShader(shader); }
    // Takes effect at the next linkProgram; on a program already linked it changes nothing until
    // then.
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
    // For an array GL reports one entry, with the name ending in "[0]" and `size` giving the
    // number of elements.
    std::vector<ActiveVariable> activeUniforms(GLuint program) override
    {
        return activeVariables(program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform);
    }
    GLint attribLocation(GLuint program, const char* name) override { return glGetAttribLocation(program, name); }
    // Gives -1 for a name that is not an active uniform; uniform calls at -1 are ignored by GL
    // without an error.
    GLint uniformLocation(GLuint program, const char* name) override { return glGetUniformLocation(program, name); }
    // `components` chooses the GL call and `count` is the number of vectors: 3 components with a
    // count of 2 read 6 ints. Other component numbers send nothing. The value goes to the program
    // in use, so that must be set first.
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
    // Sends `count` square matrices, so a side of 4 and a count of 2 read 32 floats. They are
    // taken column by column: ES 2.0 accepts only GL_FALSE for the transpose argument.
    void uniformMatrices(GLint location, int side, GLsizei count, const GLfloat* values) override
    {
        switch (side) {
        case 2: glUniformMatrix2fv(location, count, GL_FALSE, values); break;
        case 3: glUniformMatrix3fv(location, count, GL_FALSE, values); break;
        case 4: glUniformMatrix4fv(location, count, GL_FALSE, values); break;
        default: break;
        }
    }

    // Hands the queued commands to the driver and returns without waiting for them, where finish()
    // blocks until they are done.
    void flush() override { glFlush(); }
    void finish() override { glFinish(); }

private:
    // A log of `length` bytes with its terminator, as GL reports it.
    template <typename Read>
    static std::string infoLog(GLint length, Read read)
    {
        // The length counts the terminator, so 1 means an empty log, and 0 means none.
        if (length <= 1)
            return std::string();
        std::string text(static_cast<size_t>(length), '\0');
        read(length, &text[0]);
        // Cuts the terminator off the string: a log "ok" has length 3, is read into 3 bytes and
        // ends as 2 characters.
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    // Serves attributes and uniforms alike, as the two GL queries take the same arguments; the
    // caller passes the matching count, name length and function.
    template <typename GetActive>
    static std::vector<ActiveVariable> activeVariables(GLuint program, GLenum countName, GLenum maxLengthName,
                                                       GetActive getActive)
    {
        GLint count = 0, maxLength = 0;
        glGetProgramiv(program, countName, &count);
        glGetProgramiv(program, maxLengthName, &maxLength);
        // One buffer, sized for the longest name, is reused for each variable. The lower bound
        // keeps it valid when the program has none and GL reports a length of 0.
        std::vector<GLchar> name(static_cast<size_t>(std::max(maxLength, 1)) + 1);
        std::vector<ActiveVariable> variables(static_cast<size_t>(std::max(count, 0)));
        for (GLint i = 0; i < count; ++i) {
            ActiveVariable& variable = variables[static_cast<size_t>(i)];
            GLsizei length = 0;
            getActive(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &variable.size,
                      &variable.type, name.data());
            // The length GL writes leaves out the terminator, so it is the exact number of
            // characters to copy.
            variable.name.assign(name.data(), static_cast<size_t>(std::max(length, 0)));
        }
        return variables;
    }

    static GLboolean glBool(bool value) { return value ? GL_TRUE : GL_FALSE; }
    // Fit just for names that answer a single value; GL_VIEWPORT or GL_SCISSOR_BOX would write
    // four ints over this one, which is why those are read into arrays above.
    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    GLint _subpixelBits = -1; // asked once: the driver's, the same for every context
};

// Answers when no context is current, so callers need no check of their own. Object names are 0,
// framebuffers are complete and there is no error, so set-up code runs through; compiling, linking
// and reading pixels report failure, as no result exists.
class NullGLDevice final : public GLDevice
{
public:
    bool drawsPixels() const override { return false; }

    GLint maxTextureSize(GLint fallback) override { return fallback; }
    GLint stencilBits() override { return 0; }
    // A plausible precision: targetBox then rounds to a grid of 1/256 pixel.
    GLint subpixelBits() override { return 8; }

    void enable(Capability) override {}
    void disable(Capability) override {}
    bool isEnabled(Capability) override { return false; }

    void colorMask(bool, bool, bool, bool) override {}
    void depthMask(bool) override {}
    void depthFunc(CompareFunc) override {}
    void cullFace(Face) override {}
    void lineWidth(float) override {}
    void stencilMask(GLuint) override {}
    void stencilFunc(CompareFunc, GLint, GLuint) override {}
    void stencilOp(StencilAction, StencilAction, StencilAction) override {}
    StencilState stencilState() override { return StencilState(); }
    void restoreStencil(const StencilState&) override {}

    void clearColor(float, float, float, float) override {}
    void clearDepth(float) override {}
    void clearStencil(GLint) override {}
    void clear(unsigned int) override {}

    // With a viewport of zeros, ScissorClip::targetBox comes out as an empty box at 0, 0.
    void getViewport(GLint viewport[4]) override { viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0; }
    void getScissorBox(GLint box[4]) override { box[0] = box[1] = box[2] = box[3] = 0; }
    void viewport(GLint, GLint, GLsizei, GLsizei) override {}
    void scissor(GLint, GLint, GLsizei, GLsizei) override {}

    GLuint genBuffer() override { return 0; }
    void bufferData(BufferTarget, std::ptrdiff_t, const void*, BufferUsage) override {}
    GLuint genFramebuffer() override { return 0; }
    void deleteFramebuffer(GLuint) override {}
    GLuint boundFramebuffer() override { return 0; }
    void bindFramebuffer(GLuint) override {}
    void framebufferTexture2D(Attachment, GLuint) override {}
    void framebufferRenderbuffer(Attachment, GLuint) override {}
    unsigned int checkFramebufferStatus() override { return FRAMEBUFFER_COMPLETE; }
    GLuint genRenderbuffer() override { return 0; }
    void deleteRenderbuffer(GLuint) override {}
    GLuint boundRenderbuffer() override { return 0; }
    void bindRenderbuffer(GLuint) override {}
    void renderbufferStorage(unsigned int, GLsizei, GLsizei) override {}

    // The buffer is left untouched, and false tells the caller not to use it.
    bool readPixels(GLint, GLint, GLsizei, GLsizei, unsigned char*) override { return false; }
    unsigned int error() override { return NO_DEVICE_ERROR; }

    GLuint genTexture() override { return 0; }
    void texParameters(unsigned int, unsigned int, unsigned int, unsigned int) override {}
    unsigned int texImage2D(TexelFormat, GLsizei, GLsizei, TexelType, const void*) override { return NO_DEVICE_ERROR; }
    void texSubImage2D(GLint, GLint, GLsizei, GLsizei, TexelFormat, TexelType, const void*) override {}
    void generateMipmap() override {}

    void vertexAttribPointer(GLuint, GLint, DataType, bool, GLsizei, const void*) override {}
    void drawArrays(PrimitiveType, GLint, GLsizei) override {}
    void drawElements(PrimitiveType, GLsizei, DataType, const void*) override {}

    GLuint createProgram() override { return 0; }
    GLuint createShader(ShaderStage) override { return 0; }
    bool compileShader(GLuint, const std::string&, std::string* log) override
    {
        // Emptied so that the caller does not take text from an earlier compile for this one's.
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
    // The answer GL itself gives for a name it does not find.
    GLint attribLocation(GLuint, const char*) override { return -1; }
    GLint uniformLocation(GLuint, const char*) override { return -1; }
    void uniformInts(GLint, int, GLsizei, const GLint*) override {}
    void uniformFloats(GLint, int, GLsizei, const GLfloat*) override {}
    void uniformMatrices(GLint, int, GLsizei, const GLfloat*) override {}

    void flush() override {}
    void finish() override {}
};

// A context opening put off until GL is wanted. An empty `open` means nothing is pending.
struct FirstNeed
{
    // Compared as an identity and not dereferenced.
    const void* owner = nullptr;
    // The thread that registered the opening, the one allowed to run it; a GL context is current
    // per thread.
    std::thread::id thread;
    std::function<void()> open;
};
// One slot: a new registration replaces the one before it, whoever owned that.
FirstNeed g_firstNeed;

// Runs the pending opening once. A call from another thread leaves it pending for the thread that
// registered it.
void runFirstNeed()
{
    if (!g_firstNeed.open || g_firstNeed.thread != std::this_thread::get_id())
        return;
    // Taken out first: opening asks for the device again.
    std::function<void()> open = std::move(g_firstNeed.open);
    // A moved-from std::function is not guaranteed to be empty, so the slot is reset explicitly.
    // Otherwise the device() calls made inside open() could enter it again.
    g_firstNeed = FirstNeed();
    open();
}

} // namespace

namespace GL {

// Chooses afresh at each call, so a reference should not be kept across a change of context: it
// would go on naming the device that fitted before.
GLDevice& device()
{
    static RealGLDevice real;
    static NullGLDevice null;
    // Here a context waiting for first need opens.
    if (!GLContext::current())
        runFirstNeed();
    // Asked again because the opening may have made a context current. If it did not, the null
    // device is returned, and later calls do not retry, as the slot is spent.
    if (GLContext::current())
        return real;
    return null;
}

// Stores the opening without running it, bound to the calling thread. It runs at the first
// device() call on that thread that finds no current context, or at meetFirstNeed.
void openOnFirstNeed(const void* owner, std::function<void()> open)
{
    g_firstNeed = FirstNeed{owner, std::this_thread::get_id(), std::move(open)};
}

// Forgets a pending opening together with whatever it captured. The owner is compared so that a
// registration made since by someone else survives.
void dropFirstNeed(const void* owner)
{
    if (g_firstNeed.owner == owner)
        g_firstNeed = FirstNeed();
}

// Opens now instead of waiting for device(), and does so even when another context is current.
// Nothing happens if the opening has already run, belongs to another owner or was registered on
// another thread.
void meetFirstNeed(const void* owner)
{
    if (g_firstNeed.owner == owner)
        runFirstNeed();
}

} // namespace GL

namespace {

// A pixel coordinate as GL takes it: a finite one beyond what an int holds
// (a script's 1e38) is held at a bound no target reaches.
int boundedPixel(double value)
{
    // Converting a double outside int's range is undefined, so it is clamped first. The bound also
    // leaves room for subtraction: from -1e9 to 1e9 is a width of 2e9, still below int's
    // 2147483647.
    constexpr double kBound = 1e9;
    return static_cast<int>(value < -kBound ? -kBound : (value > kBound ? kBound : value));
}

} // namespace

// Projects the four corners of `rect`, taken at z = 0, and returns as x, y, width, height the
// pixel box that encloses them. A rotated rectangle therefore gets its upright bounding box, which
// covers more than the rectangle itself.
void ScissorClip::targetBox(const Mat4& modelView, const Rect& rect, int box[4])
{
    GLDevice& device = GL::device();
    int viewport[4];
    device.getViewport(viewport);
    // A corner goes through modelView first and the projection second, hence this order of the
    // product.
    const Mat4 toClip = services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * modelView;
    const float xs[] = {rect.getMinX(), rect.getMaxX()};
    const float ys[] = {rect.getMinY(), rect.getMaxY()};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (float x : xs)
        for (float y : ys) {
            Vec4 point(x, y, 0.0f, 1.0f);
            toClip.transformVector(&point);
            // Written as a negated comparison so that a w that is not a number also lands here,
            // since comparing it gives false.
            if (!(point.w > 1e-6f) || !std::isfinite(point.x) || !std::isfinite(point.y)) {
                // A corner behind the eye or beyond any number: the whole viewport.
                box[0] = viewport[0];
                box[1] = viewport[1];
                box[2] = viewport[2];
                box[3] = viewport[3];
                return;
            }
            // Clip space runs from -1 to 1 across the viewport: with an origin of 0 and a width of
            // 800, 0.5 becomes (0.5 + 1) * 0.5 * 800 = 600. Adding the origin makes this a
            // position in the target, as the scissor needs.
            const double px = viewport[0] + (point.x / point.w + 1.0) * 0.5 * viewport[2];
            const double py = viewport[1] + (point.y / point.w + 1.0) * 0.5 * viewport[3];
            // The first corner sets all four bounds; starting from the zeros above would pull
            // pixel 0 into the box.
            minX = first ? px : std::min(minX, px);
            maxX = first ? px : std::max(maxX, px);
            minY = first ? py : std::min(minY, py);
            maxY = first ? py : std::max(maxY, py);
            first = false;
        }
    // The edges on the grid GL places vertices on, so that rounding in the
    // matrices moves no edge off a pixel centre; then the pixels whose
    // centre c has min <= c < max, as GL fills a rectangle.
    const int bits = std::min(std::max(device.subpixelBits(), 0), 16);
    // 8 bits give 256 steps per pixel. The limits of 0 and 16 keep the shift valid whatever the
    // driver reports.
    const double grid = static_cast<double>(1 << bits);
    const auto firstCentreFrom = [grid](double edge) {
        // Gives the first pixel whose centre is at or after the edge. Edges 10.2 and 20.7 give 10
        // and 21, so pixels 10 to 20 are kept. An edge of 10.5001 first snaps to 10.5 and gives
        // 10; unsnapped it would give 11 and lose a column.
        return boundedPixel(std::ceil(std::nearbyint(edge * grid) / grid - 0.5));
    };
    const int left = firstCentreFrom(minX);
    const int bottom = firstCentreFrom(minY);
    const int right = firstCentreFrom(maxX);
    const int top = firstCentreFrom(maxY);
    box[0] = left;
    box[1] = bottom;
    box[2] = std::max(0, right - left);
    box[3] = std::max(0, top - bottom);
}

// Starts the clip and keeps the previous scissor in this object until end(). A second begin()
// before that would overwrite what was saved, so nested clips need an object each, ended in
// reverse order.
void ScissorClip::begin(const Mat4& modelView, const Rect& rect)
{
    GLDevice& device = GL::device();
    // Remembered so that end() does nothing when begin() did nothing.
    _began = device.drawsPixels();
    if (!_began)
        return;
    // The old state has to be read before the new box is set below, as GL keeps just one.
    _hadScissor = device.isEnabled(Capability::ScissorTest);
    device.getScissorBox(_savedBox);
    int box[4];
    targetBox(modelView, rect, box);
    // A clip inside another shows only what both hold.
    if (_hadScissor) {
        const int left = std::max(box[0], _savedBox[0]);
        const int bottom = std::max(box[1], _savedBox[1]);
        const int right = std::min(box[0] + box[2], _savedBox[0] + _savedBox[2]);
        const int top = std::min(box[1] + box[3], _savedBox[1] + _savedBox[3]);
        box[0] = left;
        box[1] = bottom;
        // Boxes that do not meet give a negative size: 0 to 10 inside 20 to 30 has left 20 and
        // right 10. GL refuses a negative size and would keep the outer box, so it becomes 0 and
        // nothing is drawn.
        box[2] = std::max(0, right - left);
        box[3] = std::max(0, top - bottom);
    }
    device.enable(Capability::ScissorTest);
    device.scissor(box[0], box[1], box[2], box[3]);
}

void ScissorClip::end()
{
    if (!_began)
        return;
    // Cleared so that a repeated end() does not put back an old box over a newer one.
    _began = false;
    GLDevice& device = GL::device();
    // The box is restored even when the test was off before, since GL keeps it apart from the
    // switch and it would apply again once the test is enabled.
    device.scissor(_savedBox[0], _savedBox[1], _savedBox[2], _savedBox[3]);
    // Turned off just when begin() turned it on; an enclosing clip still needs the test.
    if (!_hadScissor)
        device.disable(Capability::ScissorTest);
}

} // namespace cocos2d
