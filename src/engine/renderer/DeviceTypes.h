#pragma once

// The engine's names for what the GL device is asked to do. Each value is the
// number GL gives the same thing, so the device hands it on as it is (its
// source checks that they agree), and a number a script passes (GL's own, as
// scripts have always written them) means the same thing here.

namespace cocos2d {

enum class PrimitiveType : unsigned int
{
    Points = 0x0000,
    Lines = 0x0001,
    LineLoop = 0x0002,
    LineStrip = 0x0003,
    Triangles = 0x0004,
    TriangleStrip = 0x0005,
    TriangleFan = 0x0006,
};

// What enable, disable and isEnabled switch.
enum class Capability : unsigned int
{
    CullFace = 0x0B44,
    DepthTest = 0x0B71,
    StencilTest = 0x0B90,
    Blend = 0x0BE2,
    ScissorTest = 0x0C11,
};

// The depth and stencil tests' comparisons.
enum class CompareFunc : unsigned int
{
    Never = 0x0200,
    Less = 0x0201,
    Equal = 0x0202,
    LessOrEqual = 0x0203,
    Greater = 0x0204,
    NotEqual = 0x0205,
    GreaterOrEqual = 0x0206,
    Always = 0x0207,
};

// What the stencil test does to the stored value.
enum class StencilAction : unsigned int
{
    Zero = 0x0000,
    Invert = 0x150A,
    Keep = 0x1E00,
    Replace = 0x1E01,
    Increment = 0x1E02,
    Decrement = 0x1E03,
    IncrementWrap = 0x8507,
    DecrementWrap = 0x8508,
};

// The faces that face culling drops.
enum class Face : unsigned int
{
    Front = 0x0404,
    Back = 0x0405,
    FrontAndBack = 0x0408,
};

// The buffers clear() empties: a mask of these bits.
struct ClearBuffer
{
    enum : unsigned int
    {
        DEPTH = 0x0100,
        STENCIL = 0x0400,
        COLOR = 0x4000,
    };
};

enum class BufferTarget : unsigned int
{
    Vertices = 0x8892,
    Indices = 0x8893,
};

enum class BufferUsage : unsigned int
{
    Stream = 0x88E0,
    Static = 0x88E4,
    Dynamic = 0x88E8,
};

// The type of a vertex attribute's components or of an index.
enum class DataType : unsigned int
{
    Byte = 0x1400,
    UnsignedByte = 0x1401,
    Short = 0x1402,
    UnsignedShort = 0x1403,
    Int = 0x1404,
    UnsignedInt = 0x1405,
    Float = 0x1406,
};

enum class ShaderStage : unsigned int
{
    Fragment = 0x8B30,
    Vertex = 0x8B31,
};

// Where a framebuffer's images go.
enum class Attachment : unsigned int
{
    Color = 0x8CE0,
    Depth = 0x8D00,
    Stencil = 0x8D20,
};

// A renderbuffer's storage; scripts name it by number (a render texture's
// depth and stencil format).
struct RenderbufferFormat
{
    enum : unsigned int
    {
        DEPTH16 = 0x81A5,
        DEPTH24_STENCIL8 = 0x88F0,
        STENCIL8 = 0x8D48,
    };
};

// A framebuffer that can be drawn into; anything else is GL's reason why not.
constexpr unsigned int FRAMEBUFFER_COMPLETE = 0x8CD5;
// What error() and texImage2D() answer when all went well.
constexpr unsigned int NO_DEVICE_ERROR = 0;

// The channels of uploaded texels and how each texel is stored.
enum class TexelFormat : unsigned int
{
    Alpha = 0x1906,
    RGB = 0x1907,
    RGBA = 0x1908,
    Luminance = 0x1909,
    LuminanceAlpha = 0x190A,
};

enum class TexelType : unsigned int
{
    UnsignedByte = 0x1401,
    UnsignedShort4444 = 0x8033,
    UnsignedShort5551 = 0x8034,
    UnsignedShort565 = 0x8363,
};

// Texture sampling; scripts set these by number (a texture's TexParams).
struct TextureFilter
{
    enum : unsigned int
    {
        NEAREST = 0x2600,
        LINEAR = 0x2601,
        NEAREST_MIPMAP_NEAREST = 0x2700,
        LINEAR_MIPMAP_NEAREST = 0x2701,
        NEAREST_MIPMAP_LINEAR = 0x2702,
        LINEAR_MIPMAP_LINEAR = 0x2703,
    };
};

struct TextureWrap
{
    enum : unsigned int
    {
        REPEAT = 0x2901,
        CLAMP_TO_EDGE = 0x812F,
        MIRRORED_REPEAT = 0x8370,
    };
};

} // namespace cocos2d
