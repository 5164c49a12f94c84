/*
 * Draws one mesh of a loaded model in two stages. draw() copies the transform, lights, tint and
 * render state into the mesh, works out the bone palette and queues a command; execute(), called
 * by that command, uploads the buffers on first use, sets the uniforms and issues the GL calls.
 * The vertex data stays in the shared model, while texture, buffers and per-draw state belong to
 * the mesh. Since there is one command and one set of that state per mesh, the mesh must stay
 * alive and not be drawn again until its command has run.
 */
#include "engine/3d/Mesh.h"

#include "engine/3d/Skeleton3D.h"
#include "engine/2d/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

namespace {

// Positions (and normals) through the bone palette (three rows of a 4x3
// matrix per bone) when skinned. Lighting per vertex in world space (the
// model-view holds no camera here): the ambient sum, Lambert terms of the
// directional lights and of the point lights fading out to their range
// (and for spot lights from the inner to the outer cone); unlit meshes take
// their colour as it is.
constexpr char kMeshVert[] = R"(
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
#ifdef SKINNED
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
uniform vec4 u_matrixPalette[SKIN_ROWS];
void skin(inout vec4 p, inout vec3 n)
{
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
    for (int i = 0; i < 4; ++i) {
        float w = a_blendWeight[i];
        int row = int(a_blendIndex[i]) * 3;
        r0 += u_matrixPalette[row] * w;
        r1 += u_matrixPalette[row + 1] * w;
        r2 += u_matrixPalette[row + 2] * w;
    }
    p = vec4(dot(r0, p), dot(r1, p), dot(r2, p), 1.0);
    n = vec3(dot(r0.xyz, n), dot(r1.xyz, n), dot(r2.xyz, n));
}
#endif
uniform float u_lit;
uniform mat3 u_normalMatrix; // inverse transpose of the model-view: normals stay normal under uneven scale
uniform vec3 u_ambient;
uniform vec3 u_directionalDirection[MAX_LIGHTS];
uniform vec3 u_directionalColor[MAX_LIGHTS];
uniform vec3 u_pointPosition[MAX_LIGHTS];
uniform vec3 u_pointColor[MAX_LIGHTS];
uniform float u_pointRange[MAX_LIGHTS];
uniform vec3 u_spotDirection[MAX_LIGHTS];
uniform vec2 u_spotCosines[MAX_LIGHTS]; // inner, outer
varying vec2 v_texCoord;
varying vec3 v_light;
void main()
{
    vec4 p = vec4(a_position.xyz, 1.0);
    vec3 n = a_normal;
#ifdef SKINNED
    skin(p, n);
#endif
    gl_Position = CC_MVPMatrix * p;
    v_texCoord = a_texCoord;
    v_light = vec3(1.0);
    if (u_lit > 0.5) {
        vec3 world = (CC_MVMatrix * p).xyz;
        vec3 normal = u_normalMatrix * n;
        normal = dot(normal, normal) > 0.0 ? normalize(normal) : normal;
        v_light = u_ambient;
        for (int i = 0; i < MAX_LIGHTS; ++i) {
            v_light += u_directionalColor[i] * max(dot(normal, -u_directionalDirection[i]), 0.0);
            vec3 toLight = u_pointPosition[i] - world;
            float distance = length(toLight);
            float reach = u_pointRange[i] > 0.0 ? clamp(1.0 - distance / u_pointRange[i], 0.0, 1.0) : 0.0;
            if (distance > 0.0) {
                float cosine = dot(-toLight / distance, u_spotDirection[i]);
                vec2 cone = u_spotCosines[i];
                float inCone = clamp((cosine - cone.y) / max(cone.x - cone.y, 1e-4), 0.0, 1.0);
                v_light += u_pointColor[i] * max(dot(normal, toLight / distance), 0.0) * reach * inCone;
            }
        }
    }
}
)";

// The light is capped at 1, so several strong lights bring a surface up to its own colour but not
// beyond it. Alpha comes from the colour and the texture alone and is not dimmed by lighting.
constexpr char kMeshFrag[] = R"(
varying mediump vec2 v_texCoord;
varying mediump vec3 v_light;
uniform lowp vec4 u_color;
uniform float u_textured;
void main()
{
    lowp vec4 c = u_color;
    if (u_textured > 0.5)
        c *= texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4(c.rgb * min(v_light, vec3(1.0)), c.a);
}
)";

// Builds a program at its first use and then finds it in the cache by key, so all meshes of one
// kind share it. If creation gives null, nothing is cached and the next call tries again.
GLProgram* meshProgram(bool skinned)
{
    const char* key = skinned ? "ShaderSkinnedMesh3D" : "ShaderMesh3D";
    GLProgramCache* cache = GLProgramCache::getInstance();
    if (GLProgram* program = cache->getGLProgram(key))
        return program;
    // The limits are placed in front of the source as defines, so the shader's array sizes follow
    // the C++ constants. A bone takes three rows: a limit of 10 bones would give SKIN_ROWS 30.
    std::string vertex = "#define MAX_LIGHTS " + std::to_string(MeshLights::kMaxMeshLights) + "\n";
    if (skinned)
        vertex += "#define SKINNED\n#define SKIN_ROWS " + std::to_string(kMaxSkinBones * 3) + "\n";
    vertex += kMeshVert;
    GLProgram* program = GLProgram::createWithByteArrays(vertex.c_str(), kMeshFrag);
    if (program)
        cache->addGLProgram(program, key);
    return program;
}

// Lives as long as the program, so getMeshVertexAttribute can return a reference to it for an
// index out of range.
const MeshVertexAttrib kNoAttribute{};

} // namespace

// Returns null for a null model or an index past its meshes. The result is autoreleased, so a
// caller that wants to keep it must retain it.
Mesh* Mesh::create(const ModelDataPtr& model, size_t index)
{
    if (!model || index >= model->meshes.size())
        return nullptr;
    auto* mesh = new Mesh();
    mesh->autorelease();
    // The model and index must be set before the lines below, because data() finds the mesh
    // through them. Holding the model keeps the vertex data alive for the later upload.
    mesh->_model = model;
    mesh->_index = index;
    mesh->_attributes = mesh->data().attributes();
    mesh->_color = mesh->data().color;
    if (!mesh->data().texture.empty())
        mesh->setTexture(mesh->data().texture);
    return mesh;
}

Mesh::~Mesh()
{
    CC_SAFE_RELEASE(_texture);
    // The state cache ignores deletions without GL.
    if (_buffers[0]) {
        GL::deleteBuffer(_buffers[0]);
        GL::deleteBuffer(_buffers[1]);
    }
}

const MeshVertexAttrib& Mesh::getMeshVertexAttribute(int index)
{
    return index >= 0 && index < static_cast<int>(_attributes.size()) ? _attributes[static_cast<size_t>(index)]
                                                                       : kNoAttribute;
}

// Null is allowed and makes the mesh draw in its plain colour.
void Mesh::setTexture(Texture2D* texture)
{
    // Retaining comes before releasing so that setting the same texture again cannot free it in
    // between.
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
}

void Mesh::setTexture(const std::string& path)
{
    setTexture(Director::getInstance()->getTextureCache()->addImage(path));
}

// Each skin bone's matrix first takes a vertex from the bind pose into the bone's own space, then
// to where the bone is now. The result follows the order of skinBones, which is what the joints in
// the vertices refer to.
void Mesh::computePalette(const Skeleton3D* skeleton, std::vector<float>* rows) const
{
    const MeshData& mesh = data();
    // Looking bones up by name is done only when a different skeleton comes in; later draws with
    // the same one reuse the indices.
    if (skeleton && skeleton != _skinIndicesOf) {
        _skinIndices.clear();
        for (const std::string& name : mesh.skinBones)
            _skinIndices.push_back(skeleton->getBoneIndex(skeleton->getBoneByName(name)));
        _skinIndicesOf = skeleton;
    }
    rows->assign(mesh.skinBones.size() * 12, 0.0f);
    for (size_t i = 0; i < mesh.skinBones.size(); ++i) {
        const int index = skeleton ? _skinIndices[i] : -1;
        Bone3D* bone = index >= 0 ? skeleton->getBoneByIndex(static_cast<unsigned>(index)) : nullptr;
        // A bone that cannot be found, or a missing skeleton, gives the identity, so vertices tied
        // to it keep their bind position instead of collapsing to the origin as zero rows would
        // make them.
        const Mat4 m = bone ? bone->getWorldMat() * bone->getInverseBindPose() : Mat4::IDENTITY;
        // Rows of the column-major matrix.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                (*rows)[i * 12 + static_cast<size_t>(r) * 4 + static_cast<size_t>(c)] = m.m[c * 4 + r];
    }
}

// Called from execute() after program->use(), since GL sets uniforms on the program in use.
void Mesh::applyLights(GLProgram* program) const
{
    // With u_lit at 0 the shader takes a light of 1 and skips the light arrays, so they need not
    // be set for an unlit mesh.
    program->setUniformLocationWith1f(program->getUniformLocation("u_lit"), _lights.empty() ? 0.0f : 1.0f);
    if (_lights.empty())
        return;
    constexpr int kMax = MeshLights::kMaxMeshLights;
    // Slots without a light stay zero. The shader loops over all MAX_LIGHTS slots, and a black
    // colour or a range of 0 adds nothing.
    float directions[kMax * 3] = {}, directionalColors[kMax * 3] = {};
    float positions[kMax * 3] = {}, pointColors[kMax * 3] = {}, ranges[kMax] = {};
    float spotDirections[kMax * 3] = {}, spotCosines[kMax * 2] = {};
    auto put = [](float* array, size_t i, const Vec3& v) {
        array[i * 3] = v.x;
        array[i * 3 + 1] = v.y;
        array[i * 3 + 2] = v.z;
    };
    for (size_t i = 0; i < _lights.directional.size(); ++i) {
        put(directions, i, _lights.directional[i].direction);
        put(directionalColors, i, _lights.directional[i].color);
    }
    for (size_t i = 0; i < _lights.point.size(); ++i) {
        put(positions, i, _lights.point[i].position);
        put(pointColors, i, _lights.point[i].color);
        ranges[i] = _lights.point[i].range;
        put(spotDirections, i, _lights.point[i].direction);
        spotCosines[i * 2] = _lights.point[i].cosInner;
        spotCosines[i * 2 + 1] = _lights.point[i].cosOuter;
    }
    // A degenerate transform (a scale of 0) has no inverse; its mesh is flat and the normals do not matter.
    Mat4 inverse = _transform;
    if (!inverse.inverse())
        inverse = Mat4::IDENTITY;
    // Each group of three is a row of the inverse, and GL reads it as a column, which gives the
    // transpose the shader expects. For a scale of (2, 1, 1) the first entry is 0.5.
    const float normalMatrix[9] = {inverse.m[0], inverse.m[4], inverse.m[8],
                                   inverse.m[1], inverse.m[5], inverse.m[9],
                                   inverse.m[2], inverse.m[6], inverse.m[10]};
    program->setUniformLocationWithMatrix3fv(program->getUniformLocation("u_normalMatrix"), normalMatrix, 1);
    program->setUniformLocationWith3f(program->getUniformLocation("u_ambient"), _lights.ambient.x,
                                      _lights.ambient.y, _lights.ambient.z);
    // The full arrays are sent each time, not just the used slots: meshes share the program, and
    // its uniforms would otherwise keep the lights of the mesh drawn before.
    program->setUniformLocationWith3fv(program->getUniformLocation("u_directionalDirection"), directions, kMax);
    program->setUniformLocationWith3fv(program->getUniformLocation("u_directionalColor"), directionalColors, kMax);
    program->setUniformLocationWith3fv(program->getUniformLocation("u_pointPosition"), positions, kMax);
    program->setUniformLocationWith3fv(program->getUniformLocation("u_pointColor"), pointColors, kMax);
    program->setUniformLocationWith1fv(program->getUniformLocation("u_pointRange"), ranges, kMax);
    program->setUniformLocationWith3fv(program->getUniformLocation("u_spotDirection"), spotDirections, kMax);
    program->setUniformLocationWith2fv(program->getUniformLocation("u_spotCosines"), spotCosines, kMax);
}

// Makes no GL calls for drawing itself; it stores what execute() will need and queues the command.
void Mesh::draw(Renderer* renderer, float globalZOrder, const Mat4& transform, uint32_t flags, const Color4F& tint,
                const MeshLights& lights, const Skeleton3D* skeleton, unsigned int cullFace, bool cullFaceEnabled,
                bool depthWrite)
{
    _transform = transform;
    _lights = lights;
    // The mesh's colour and the tint multiply per channel, alpha included: 0.5 tinted by 0.5 gives
    // 0.25.
    _drawColor = Color4F(_color.r * tint.r, _color.g * tint.g, _color.b * tint.b, _color.a * tint.a);
    _cullFace = cullFace;
    _cullFaceEnabled = cullFaceEnabled;
    _depthWrite = depthWrite;
    // The palette is worked out now, not in execute(), so the mesh shows the pose the skeleton has
    // at this call even if it moves on before the command runs.
    if (isSkinned())
        computePalette(skeleton, &_palette);
    _command.init(globalZOrder, transform, flags);
    _command.func = [this] { execute(); };
    renderer->addCommand(&_command);
}

// Uploads once, on the first execution, and answers true from then on. The data is static, as
// skinning happens in the shader and leaves the buffers unchanged.
bool Mesh::ensureBuffers()
{
    if (_buffers[0])
        return true;
    GLDevice& device = GL::device();
    _buffers[0] = device.genBuffer();
    _buffers[1] = device.genBuffer();
    if (!_buffers[0])
        return false; // no GL: nothing to fill
    const MeshData& mesh = data();
    GL::bindArrayBuffer(_buffers[0]);
    device.bufferData(BufferTarget::Vertices, static_cast<std::ptrdiff_t>(mesh.vertices.size() * sizeof(float)),
                      mesh.vertices.data(), BufferUsage::Static);
    GL::bindElementArrayBuffer(_buffers[1]);
    device.bufferData(BufferTarget::Indices, static_cast<std::ptrdiff_t>(mesh.indices.size() * sizeof(uint16_t)),
                      mesh.indices.data(), BufferUsage::Static);
    return true;
}

void Mesh::execute()
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    // Counted before the checks below, so the statistics include this mesh even when there is no
    // GL to draw with. The vertex figure is the number of indices, so a vertex shared by two
    // triangles counts twice.
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(static_cast<ssize_t>(data().indices.size()));
    GLDevice& device = GL::device();
    if (!ensureBuffers())
        return;
    GLProgram* program = meshProgram(isSkinned());
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(_transform);
    program->setUniformLocationWith4f(program->getUniformLocation("u_color"), _drawColor.r, _drawColor.g,
                                      _drawColor.b, _drawColor.a);
    program->setUniformLocationWith1f(program->getUniformLocation("u_textured"), _texture ? 1.0f : 0.0f);
    applyLights(program);
    // The count is in vec4 rows, not floats: two bones make 24 floats and so 6 rows.
    if (isSkinned() && !_palette.empty())
        program->setUniformLocationWith4fv(program->getUniformLocation("u_matrixPalette"), _palette.data(),
                                           static_cast<unsigned>(_palette.size() / 4));
    GL::bindTexture2D(_texture ? _texture->getName() : 0);
    GL::blendFunc(_blend.src, _blend.dst);

    device.enable(Capability::DepthTest);
    device.depthFunc(CompareFunc::LessOrEqual);
    // With depth writing off the mesh is still hidden by nearer surfaces, but it hides nothing
    // that is drawn after it.
    device.depthMask(_depthWrite);
    if (_cullFaceEnabled) {
        device.enable(Capability::CullFace);
        device.cullFace(static_cast<Face>(_cullFace));
    }

    // The vertex buffer must be bound before the attribute pointers are set, as GL ties each
    // pointer to the buffer bound at that moment.
    GL::bindArrayBuffer(_buffers[0]);
    GL::bindElementArrayBuffer(_buffers[1]);
    const int stride = getVertexSizeInBytes();
    uint32_t flags = 0;
    size_t offset = 0;
    for (const MeshVertexAttrib& attribute : _attributes)
        flags |= 1u << attribute.vertexAttrib;
    GL::enableVertexAttribs(flags);
    // The attributes lie one after another, so each offset is the sum of the sizes before it. With
    // the floats of a skinned JSON mesh these are 0, 12, 24, 32 and 48 bytes, and the stride is
    // 64.
    for (const MeshVertexAttrib& attribute : _attributes) {
        device.vertexAttribPointer(static_cast<unsigned int>(attribute.vertexAttrib), attribute.size,
                                   static_cast<DataType>(attribute.type),
                                   false, stride, reinterpret_cast<const void*>(offset));
        offset += static_cast<size_t>(attribute.attribSizeBytes);
    }
    // The null pointer means offset 0 in the bound index buffer. The type has to match the
    // uint16_t indices uploaded in ensureBuffers().
    device.drawElements(PrimitiveType::Triangles, static_cast<int>(data().indices.size()), DataType::UnsignedShort,
                        nullptr);

    // The 2D commands after this one draw without depth.
    if (_cullFaceEnabled)
        device.disable(Capability::CullFace);
    // Turned back on even if this mesh did not write depth, because the mask also governs
    // clearing: left off, the next depth clear would do nothing.
    device.depthMask(true);
    device.disable(Capability::DepthTest);
}

} // namespace cocos2d
