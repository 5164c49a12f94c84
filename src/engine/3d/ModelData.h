#pragma once

// What a model file holds once read: the meshes' vertices, the skeleton's
// bind pose and the animations. Readers fill it on any thread; sprites are
// built from it on the main thread. Two forms are read (see the README):
// Wavefront OBJ with its MTL materials, and the project's JSON model form.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/AABB.h"
#include "engine/3d/MeshVertexAttrib.h"
#include "engine/base/Types.h"
#include "engine/math/Quaternion.h"

namespace cocos2d {

// Interleaved vertex layout of every mesh: position, normal, texture
// coordinate, then, for skinned meshes, four bone weights and four bone
// indices (floats).
constexpr int kMeshFloatsPlain = 3 + 3 + 2;
constexpr int kMeshFloatsSkinned = kMeshFloatsPlain + 4 + 4;
// Bones one skinned mesh may use: the palette is a uniform array of three
// vec4 rows per bone, within GLSL ES's guaranteed 128 vertex uniform vectors.
constexpr int kMaxSkinBones = 32;
// Vertices one mesh may have: its indices are 16-bit.
constexpr size_t kMaxMeshVertices = 65535;

// Counts a model file may hold, each far above what a game's model needs and
// low enough that a hostile file costs neither seconds nor gigabytes; a file
// past one is refused before what it counts is read.
// OBJ: lines of each of v, vt, vn and f (8 full meshes' worth of vertices).
constexpr size_t kMaxObjLinesOfAKind = size_t(1) << 19;
// OBJ: mtllib lines, and materials (newmtl lines) in one library.
constexpr size_t kMaxObjMaterialLibraries = 16;
constexpr size_t kMaxMtlMaterials = 4096;
// JSON form: bones, meshes, animations, bones one animation moves, keys of
// one channel, and indices of one mesh (a closed mesh has about 6 a vertex).
constexpr size_t kMaxModelBones = 4096;
constexpr size_t kMaxModelMeshes = 1024;
constexpr size_t kMaxModelAnimations = 1024;
constexpr size_t kMaxAnimatedBones = kMaxModelBones;
constexpr size_t kMaxAnimationKeys = 65536;
constexpr size_t kMaxMeshIndices = kMaxMeshVertices * 8;

struct MeshData
{
    std::string name;
    std::vector<float> vertices; // interleaved, kMeshFloatsPlain or kMeshFloatsSkinned per vertex
    std::vector<uint16_t> indices; // triangles
    bool skinned = false;
    std::string texture;  // full path, or empty
    Color4F color = Color4F(1, 1, 1, 1);
    std::vector<std::string> skinBones; // the bone of each skin index

    int floatsPerVertex() const { return skinned ? kMeshFloatsSkinned : kMeshFloatsPlain; }
    size_t vertexCount() const { return vertices.size() / static_cast<size_t>(floatsPerVertex()); }
    std::vector<MeshVertexAttrib> attributes() const;
};

// The bind pose of one bone, relative to its parent.
struct BoneData
{
    std::string name;
    int parent = -1; // index into ModelData::bones, before this bone
    Vec3 translation;
    Quaternion rotation;
    Vec3 scale = Vec3(1, 1, 1);
};

// Keys of one channel, sorted by time (seconds).
template <typename T>
struct AnimationKey
{
    float time;
    T value;
};

struct BoneCurves
{
    std::vector<AnimationKey<Vec3>> translation;
    std::vector<AnimationKey<Quaternion>> rotation;
    std::vector<AnimationKey<Vec3>> scale;
};

struct AnimationData
{
    float duration = 0.0f;
    std::map<std::string, BoneCurves> bones;
};

struct ModelData
{
    std::vector<MeshData> meshes;
    std::vector<BoneData> bones;
    std::map<std::string, AnimationData> animations;
    std::string firstAnimation; // the first in the file
    AABB aabb; // of every mesh in the bind pose

    void computeAABB();
};

using ModelDataPtr = std::shared_ptr<const ModelData>;

// Reads a model file (a full path) on any thread: ".obj" as Wavefront OBJ,
// anything else as the JSON model form. Null, with a log line saying why,
// when the file is missing or malformed; `askedFor`, the name the caller
// resolved, names a file that was not found.
ModelDataPtr loadModelFile(const std::string& fullPath, const std::string& askedFor);

// The readers behind it, over texts already read; `directory` (with a
// trailing slash) resolves material and texture names. Null when the text is
// malformed, with the reason in `why` (what failed and where).
std::shared_ptr<ModelData> parseObjModel(const std::string& text, const std::string& directory,
                                         std::string* why = nullptr);
std::shared_ptr<ModelData> parseJsonModel(const std::string& text, const std::string& directory,
                                          std::string* why = nullptr);

// Whole-file read without FileUtils (safe on workers), at most
// FileUtils::kMaxWholeFileBytes; false, with the reason in `why`, when
// unreadable or larger.
bool readWholeFile(const std::string& path, std::string* out, std::string* why = nullptr);

// Spherical interpolation of rotations along the shorter arc.
Quaternion slerpQuaternion(const Quaternion& a, const Quaternion& b, float t);
// Translation * rotation * scale.
Mat4 composeTransform(const Vec3& translation, const Quaternion& rotation, const Vec3& scale);

} // namespace cocos2d
