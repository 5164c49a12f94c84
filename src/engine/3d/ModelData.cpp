/*
 * Turns a model file into shared, read-only model data, and holds the rotation and transform maths
 * that posing needs. Loading reads the whole file into memory, picks a parser by extension, then
 * computes the bounds once the parser has filled the meshes. Each failure is logged with its
 * reason and ends in a null result.
 */
#include "engine/3d/ModelData.h"

#include <cmath>
#include <fstream>

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

// The order and byte sizes must match the interleaved floats the readers write: 32 bytes for a
// plain vertex, 64 for a skinned one.
std::vector<MeshVertexAttrib> MeshData::attributes() const
{
    constexpr auto kFloat = static_cast<unsigned int>(DataType::Float);
    std::vector<MeshVertexAttrib> list = {
        {3, kFloat, VERTEX_ATTRIB_POSITION, 12},
        {3, kFloat, VERTEX_ATTRIB_NORMAL, 12},
        {2, kFloat, VERTEX_ATTRIB_TEX_COORD, 8},
    };
    if (skinned) {
        list.push_back({4, kFloat, VERTEX_ATTRIB_BLEND_WEIGHT, 16});
        list.push_back({4, kFloat, VERTEX_ATTRIB_BLEND_INDEX, 16});
    }
    return list;
}

void ModelData::computeAABB()
{
    // Without the reset, bounds from an earlier call would be merged in. A model with no vertices
    // keeps the reset box.
    aabb.reset();
    for (const MeshData& mesh : meshes) {
        const size_t stride = static_cast<size_t>(mesh.floatsPerVertex());
        // Position comes first in each vertex, so stepping by the stride lands on x: floats 0, 8,
        // 16 for a plain mesh.
        for (size_t i = 0; i + 2 < mesh.vertices.size(); i += stride) {
            const Vec3 p(mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]);
            aabb.updateMinMax(&p, 1);
        }
    }
}

bool readWholeFile(const std::string& path, std::string* out, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    // Opening at the end makes the first tellg give the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *why = "cannot open it";
        return false;
    }
    // The size is checked before anything is read into memory.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        *why = "cannot read it";
        return false;
    }
    if (size > FileUtils::kMaxWholeFileBytes) {
        *why = StringUtils::format("%lld bytes, more than %lld", static_cast<long long>(size),
                                   static_cast<long long>(FileUtils::kMaxWholeFileBytes));
        return false;
    }
    out->assign(static_cast<size_t>(size), '\0');
    in.seekg(0);
    in.read(out->data(), size);
    // A short read, as when the file shrinks meanwhile, counts as a failure rather than leaving
    // zero bytes at the end of the text.
    if (in.gcount() != size) {
        *why = "cannot read it";
        return false;
    }
    return true;
}

ModelDataPtr loadModelFile(const std::string& fullPath, const std::string& askedFor)
{
    std::string text, why;
    if (fullPath.empty()) {
        log("-----Sprite3D: cannot read model %s: no such file----", askedFor.c_str());
        return nullptr;
    }
    if (!readWholeFile(fullPath, &text, &why)) {
        log("-----Sprite3D: cannot read model %s: %s----", fullPath.c_str(), why.c_str());
        return nullptr;
    }
    const size_t slash = fullPath.find_last_of('/');
    // The slash is kept because the parsers append file names directly: "a/b.obj" gives "a/".
    const std::string directory = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    const size_t dot = fullPath.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : fullPath.substr(dot);
    // Lower-cased so that ".OBJ" also reaches the OBJ parser.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::shared_ptr<ModelData> model =
        extension == ".obj" ? parseObjModel(text, directory, &why) : parseJsonModel(text, directory, &why);
    if (!model) {
        log("-----Sprite3D: malformed model %s: %s----", fullPath.c_str(), why.c_str());
        return nullptr;
    }
    model->computeAABB();
    return model;
}

Quaternion slerpQuaternion(const Quaternion& a, const Quaternion& b, float t)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    Quaternion to = b;
    // A quaternion and its negative are the same rotation, so flipping one end when the dot
    // product is negative takes the shorter way round.
    if (cosine < 0.0f) {
        cosine = -cosine;
        to.set(-b.x, -b.y, -b.z, -b.w);
    }
    float wa = 1.0f - t, wb = t;
    // Nearly equal rotations keep the linear weights, since the sine would be close to zero as a
    // divisor. At a right angle between the quaternions and t = 0.5, both weights are about 0.707.
    if (cosine < 0.9995f) {
        const float angle = std::acos(cosine), sine = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    Quaternion r(wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z, wa * a.w + wb * to.w);
    r.normalize();
    return r;
}

Mat4 composeTransform(const Vec3& translation, const Quaternion& rotation, const Vec3& scale)
{
    Mat4 t, r, s;
    Mat4::createTranslation(translation, &t);
    Mat4::createRotation(rotation, &r);
    Mat4::createScale(scale.x, scale.y, scale.z, &s);
    // A point is scaled first, then rotated, then moved, so the translation is affected by
    // neither.
    return t * r * s;
}

} // namespace cocos2d
