// The project's JSON model form (described in the README): meshes with
// optional skins, a skeleton in bind pose and named animations of keyed
// bone channels. Every count is checked before what it counts is read, every
// index before use, and a refusal says what failed and where.

#include <rapidjson/error/en.h>

#include <cmath>

#include "engine/3d/ModelData.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"

namespace cocos2d {

namespace {

using JsonValue = rapidjson::Value;
using StringUtils::format;

// Turns a parsed JSON tree into a ModelData, checking each value on the way. parseJsonModel parses
// the text, makes an empty model and hands it to a Reader, whose read() goes through bones, then
// meshes, then animations. That order matters, because a mesh's skin names are looked up among the
// bones already read. The helpers treat an absent member as no error and leave the output at its
// default, and a malformed one stops the reading. The first false travels straight up to
// parseJsonModel, which drops the half-filled model and passes on the stored reason.
class Reader
{
public:
    // Both arguments are borrowed: the directory is kept as a reference and the model as a plain
    // pointer, so they must outlive the Reader.
    Reader(ModelData* model, const std::string& directory) : _model(model), _directory(directory) {}

    bool read(const JsonValue& root);
    const std::string& why() const { return _why; }

private:
    // Returns false so that a check can end with `return fail(...)`. The first reason is kept, so
    // a later call cannot replace the more precise message of the check that failed first.
    bool fail(std::string why)
    {
        if (_why.empty())
            _why = std::move(why);
        return false;
    }
    // The member `key` of `object` as an array of at most `limit` elements:
    // null (absent) or the array; false, with the reason, otherwise.
    bool arrayMember(const JsonValue& object, const char* key, size_t limit, const std::string& where,
                     const JsonValue** out);
    bool readFloatArray(const JsonValue& object, const char* key, size_t limit, const std::string& where,
                        std::vector<float>* out);
    bool readFloats(const JsonValue& object, const char* key, size_t count, const std::string& where, float* out);
    bool readBones(const JsonValue& root);
    bool readMesh(const JsonValue& m, rapidjson::SizeType index, MeshData* mesh);
    bool readAnimations(const JsonValue& root);
    template <typename T, size_t N>
    bool readKeys(const JsonValue& curves, const char* key, const std::string& where,
                  std::vector<AnimationKey<T>>* out);

    ModelData* _model;
    const std::string& _directory;
    std::string _why;
};

// Accepts integers as well as decimals, since IsNumber covers both and GetFloat converts either.
// The length must match exactly: for a count of 3, [1, 2.5, 0] passes and [1, 2] does not.
bool isFloats(const JsonValue& array, size_t count)
{
    if (!array.IsArray() || array.Size() != count)
        return false;
    for (const JsonValue& v : array.GetArray())
        if (!v.IsNumber())
            return false;
    return true;
}

// A missing member and one that is not a string both give an empty string, so names and texture
// paths read through here are optional and cannot cause a refusal.
std::string stringOf(const JsonValue& object, const char* key)
{
    auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsString() ? member->value.GetString() : std::string();
}

// Callers have to tell three outcomes apart: false is an error, true with a null `out` means the
// member is absent, and true with a pointer means it is there. The pointer leads into the
// document, so it is valid only while the document lives.
bool Reader::arrayMember(const JsonValue& object, const char* key, size_t limit, const std::string& where,
                         const JsonValue** out)
{
    *out = nullptr;
    auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    // A JSON null counts as present and is refused here; only leaving the member out means absent.
    if (!member->value.IsArray())
        return fail(format("%s%s is not a list", where.c_str(), key));
    if (member->value.Size() > limit)
        return fail(format("%s%u %s, more than %zu", where.c_str(), member->value.Size(), key, limit));
    *out = &member->value;
    return true;
}

// Appends to `out`, which callers pass in empty. An absent member leaves it empty, which readMesh
// takes as "not given" for the optional arrays.
bool Reader::readFloatArray(const JsonValue& object, const char* key, size_t limit, const std::string& where,
                            std::vector<float>* out)
{
    const JsonValue* array = nullptr;
    if (!arrayMember(object, key, limit, where, &array))
        return false;
    if (!array)
        return true;
    out->reserve(array->Size());
    for (const JsonValue& v : array->GetArray()) {
        // The size of `out` doubles as the index of the element being read, because one value is
        // pushed for each element before it.
        if (!v.IsNumber())
            return fail(format("%s%s[%zu] is not a number", where.c_str(), key, out->size()));
        out->push_back(v.GetFloat());
    }
    return true;
}

// Fills a fixed array whose defaults the caller has already set. An absent member leaves those
// defaults alone, and a present one must have exactly `count` numbers, so no partial overwrite can
// happen.
bool Reader::readFloats(const JsonValue& object, const char* key, size_t count, const std::string& where,
                        float* out)
{
    auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!isFloats(member->value, count))
        return fail(format("%s%s is not %zu numbers", where.c_str(), key, count));
    for (rapidjson::SizeType i = 0; i < count; ++i)
        out[i] = member->value[i].GetFloat();
    return true;
}

// Appends bones in document order, so a bone's position in the list is the number that later bones
// use as their parent.
bool Reader::readBones(const JsonValue& root)
{
    const JsonValue* bones = nullptr;
    if (!arrayMember(root, "bones", kMaxModelBones, "", &bones))
        return false;
    if (!bones)
        return true;
    _model->bones.reserve(bones->Size());
    for (rapidjson::SizeType i = 0; i < bones->Size(); ++i) {
        const JsonValue& b = (*bones)[i];
        const std::string where = format("bone %u: ", i);
        if (!b.IsObject())
            return fail(format("bone %u is not an object", i));
        // A bone without a parent member keeps the default of BoneData, which then goes through
        // the same range check as a given one.
        BoneData bone;
        bone.name = stringOf(b, "name");
        auto parent = b.FindMember("parent");
        if (parent != b.MemberEnd()) {
            if (!parent->value.IsInt())
                return fail(where + "parent is not an integer");
            bone.parent = parent->value.GetInt();
        }
        // Parents come first, so the skeleton is built in one pass and has no cycles.
        if (bone.parent < -1 || bone.parent >= static_cast<int>(i))
            return fail(format("%sparent %d is not an earlier bone", where.c_str(), bone.parent));
        // The defaults form the identity transform: no movement, the unit quaternion (x, y, z, w)
        // = (0, 0, 0, 1) and a scale of 1. A bone that gives only a translation is therefore
        // neither turned nor resized.
        float t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        if (!readFloats(b, "translation", 3, where, t) || !readFloats(b, "rotation", 4, where, r) ||
            !readFloats(b, "scale", 3, where, s))
            return false;
        bone.translation.set(t[0], t[1], t[2]);
        bone.rotation.set(r[0], r[1], r[2], r[3]);
        // The file may hold a rotation of another length: (0, 0, 0, 2) becomes (0, 0, 0, 1).
        // Without this the length would leak into the bone's matrix as a scale.
        bone.rotation.normalize();
        bone.scale.set(s[0], s[1], s[2]);
        _model->bones.push_back(bone);
    }
    return true;
}

// Reads the separate arrays first, checks them against each other, and only then interleaves them
// into one vertex list. Needs the model's bones to be read already.
bool Reader::readMesh(const JsonValue& m, rapidjson::SizeType index, MeshData* mesh)
{
    const std::string where = format("mesh %u: ", index);
    if (!m.IsObject())
        return fail(format("mesh %u is not an object", index));
    mesh->name = stringOf(m, "name");
    const std::string texture = stringOf(m, "texture");
    // The directory is put in front as it stands, with no separator added, so it has to end in a
    // slash: "models/" and "a.png" give "models/a.png". A path starting with a slash is used
    // unchanged.
    if (!texture.empty())
        mesh->texture = texture[0] == '/' ? texture : _directory + texture;
    float rgba[4] = {1, 1, 1, 1};
    if (!readFloats(m, "color", 4, where, rgba))
        return false;
    mesh->color = Color4F(rgba[0], rgba[1], rgba[2], rgba[3]);

    std::vector<float> positions;
    if (!readFloatArray(m, "positions", kMaxMeshVertices * 3, where, &positions))
        return false;
    const size_t count = positions.size() / 3;
    // Ten numbers give a count of 3 with one left over and are refused. An absent or empty array
    // gives a count of 0 and is refused too, so positions are the one array a mesh must have.
    if (count == 0 || positions.size() % 3 != 0)
        return fail(format("%s%zu position numbers, not whole vertices", where.c_str(), positions.size()));
    // Every other array is sized by the vertex count.
    std::vector<float> normals, texcoords, weights, joints, indices;
    // These limits catch arrays that are too long before they are copied; arrays that are too
    // short are caught by the exact size checks further down.
    if (!readFloatArray(m, "normals", count * 3, where, &normals) ||
        !readFloatArray(m, "texcoords", count * 2, where, &texcoords) ||
        !readFloatArray(m, "weights", count * 4, where, &weights) ||
        !readFloatArray(m, "joints", count * 4, where, &joints) ||
        !readFloatArray(m, "indices", kMaxMeshIndices, where, &indices))
        return false;
    // An empty array means the mesh has no normals, which is allowed. A partly filled one is not,
    // since the loop that builds the vertices would read past its end.
    if (!normals.empty() && normals.size() != count * 3)
        return fail(format("%s%zu normal numbers for %zu vertices", where.c_str(), normals.size(), count));
    if (!texcoords.empty() && texcoords.size() != count * 2)
        return fail(format("%s%zu texcoord numbers for %zu vertices", where.c_str(), texcoords.size(), count));
    if (indices.size() % 3 != 0)
        return fail(format("%s%zu indices, not whole triangles", where.c_str(), indices.size()));

    const JsonValue* skin = nullptr;
    if (!arrayMember(m, "skin", static_cast<size_t>(kMaxSkinBones), where, &skin))
        return false;
    // The presence of the skin list, not of weights or joints, makes a mesh skinned. Without it
    // the weights and joints are read but go unused.
    if (skin) {
        for (const JsonValue& name : skin->GetArray()) {
            if (!name.IsString())
                return fail(format("%sskin[%zu] is not a bone name", where.c_str(), mesh->skinBones.size()));
            // A name must match a bone here, so a misspelt one is reported with its mesh instead
            // of leaving part of the mesh unmoved by the skeleton.
            bool known = false;
            for (const BoneData& bone : _model->bones)
                known = known || bone.name == name.GetString();
            if (!known)
                return fail(format("%sskin bone '%s' is not a bone of the model", where.c_str(), name.GetString()));
            mesh->skinBones.emplace_back(name.GetString());
        }
        mesh->skinned = true;
        if (weights.size() != count * 4 || joints.size() != count * 4)
            return fail(format("%s%zu weights and %zu joints for %zu vertices (4 each)", where.c_str(),
                               weights.size(), joints.size(), count));
        // Joints are positions in this mesh's skin list, not in the model's bone list. With two
        // skin bones 0 and 1 pass, while 2, -1 and 0.5 are refused. An empty skin list is refused
        // here as well, since even joint 0 is out of range. The shader multiplies these values
        // into palette rows, so they must be whole and in range.
        for (size_t i = 0; i < joints.size(); ++i)
            if (joints[i] < 0 || joints[i] >= static_cast<float>(mesh->skinBones.size()) ||
                joints[i] != std::floor(joints[i]))
                return fail(format("%sjoints[%zu] is %g, not a skin bone", where.c_str(), i,
                                   static_cast<double>(joints[i])));
    }
    // The indices arrive as floats, so fractions must be ruled out as well as range. For 4
    // vertices 3 passes, while 4 and 1.5 are refused.
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] < 0 || indices[i] >= static_cast<float>(count) || indices[i] != std::floor(indices[i]))
            return fail(format("%sindices[%zu] is %g, not a vertex", where.c_str(), i,
                               static_cast<double>(indices[i])));
    // The conversion to the integer index type relies on the check above; a negative or fractional
    // value would otherwise change meaning here.
    mesh->indices.assign(indices.begin(), indices.end());
    mesh->vertices.reserve(count * static_cast<size_t>(mesh->floatsPerVertex()));
    // Each vertex becomes position (3), normal (3) and texture coordinate (2), then weights (4)
    // and joints (4) if skinned: 8 or 16 floats. Mesh walks this list with the attributes of the
    // same MeshData, so a change of order here must be made there too.
    for (size_t v = 0; v < count; ++v) {
        mesh->vertices.insert(mesh->vertices.end(), positions.begin() + v * 3, positions.begin() + v * 3 + 3);
        // Missing normals are written as zeros to keep the layout fixed. The mesh shader leaves a
        // zero normal as it is, so such a mesh receives only the ambient light.
        for (int k = 0; k < 3; ++k)
            mesh->vertices.push_back(normals.empty() ? 0.0f : normals[v * 3 + k]);
        for (int k = 0; k < 2; ++k)
            mesh->vertices.push_back(texcoords.empty() ? 0.0f : texcoords[v * 2 + k]);
        if (mesh->skinned) {
            mesh->vertices.insert(mesh->vertices.end(), weights.begin() + v * 4, weights.begin() + v * 4 + 4);
            mesh->vertices.insert(mesh->vertices.end(), joints.begin() + v * 4, joints.begin() + v * 4 + 4);
        }
    }
    return true;
}

// A channel: an array of [time, values...] entries with times rising.
template <typename T, size_t N>
bool Reader::readKeys(const JsonValue& curves, const char* key, const std::string& where,
                      std::vector<AnimationKey<T>>* out)
{
    const JsonValue* keys = nullptr;
    if (!arrayMember(curves, key, kMaxAnimationKeys, where, &keys))
        return false;
    if (!keys)
        return true;
    out->reserve(keys->Size());
    for (rapidjson::SizeType i = 0; i < keys->Size(); ++i) {
        const JsonValue& entry = (*keys)[i];
        // An entry holds the time and then N values: four numbers for a translation or scale key,
        // five for a rotation.
        if (!isFloats(entry, N + 1))
            return fail(format("%s%s[%u] is not %zu numbers", where.c_str(), key, i, N + 1));
        float v[N + 1];
        for (rapidjson::SizeType k = 0; k <= N; ++k)
            v[k] = entry[k].GetFloat();
        // Equal times pass, so two keys at 0.5 are kept in file order, but 0.4 after 0.5 is
        // refused. Times are not compared with the animation's duration.
        if (!out->empty() && v[0] < out->back().time)
            return fail(format("%s%s[%u] goes back in time", where.c_str(), key, i));
        T value;
        if constexpr (N == 3) {
            value.set(v[1], v[2], v[3]);
        } else {
            value.set(v[1], v[2], v[3], v[4]);
            // Rotations are brought to unit length here, as in readBones, so that keys and bind
            // pose hold the same kind of quaternion.
            value.normalize();
        }
        out->push_back({v[0], value});
    }
    return true;
}

// Animations and their bones are objects keyed by name, not lists, hence the checks by member
// count. Bone names are not matched against the skeleton here.
bool Reader::readAnimations(const JsonValue& root)
{
    auto animations = root.FindMember("animations");
    if (animations == root.MemberEnd())
        return true;
    if (!animations->value.IsObject())
        return fail("animations is not an object");
    if (animations->value.MemberCount() > kMaxModelAnimations)
        return fail(format("%u animations, more than %zu", animations->value.MemberCount(), kMaxModelAnimations));
    for (const auto& entry : animations->value.GetObject()) {
        const JsonValue& a = entry.value;
        const std::string where = format("animation '%s': ", entry.name.GetString());
        if (!a.IsObject())
            return fail(format("animation '%s' is not an object", entry.name.GetString()));
        AnimationData animation;
        auto duration = a.FindMember("duration");
        // The duration is required; 0 is accepted and a negative number is not.
        if (duration == a.MemberEnd() || !duration->value.IsNumber() || duration->value.GetFloat() < 0)
            return fail(where + "duration is missing or not a number of seconds");
        animation.duration = duration->value.GetFloat();
        auto bones = a.FindMember("bones");
        if (bones != a.MemberEnd()) {
            if (!bones->value.IsObject())
                return fail(where + "bones is not an object");
            if (bones->value.MemberCount() > kMaxAnimatedBones)
                return fail(format("%s%u bones, more than %zu", where.c_str(), bones->value.MemberCount(),
                                   kMaxAnimatedBones));
            for (const auto& bone : bones->value.GetObject()) {
                const std::string channel =
                    format("animation '%s' bone '%s': ", entry.name.GetString(), bone.name.GetString());
                if (!bone.value.IsObject())
                    return fail(format("animation '%s' bone '%s' is not an object", entry.name.GetString(),
                                       bone.name.GetString()));
                BoneCurves curves;
                if (!readKeys<Vec3, 3>(bone.value, "translation", channel, &curves.translation) ||
                    !readKeys<Quaternion, 4>(bone.value, "rotation", channel, &curves.rotation) ||
                    !readKeys<Vec3, 3>(bone.value, "scale", channel, &curves.scale))
                    return false;
                // If a bone is named twice in one animation, the later entry replaces the earlier.
                animation.bones[bone.name.GetString()] = std::move(curves);
            }
        }
        // Must run before the insertion below, while the map is still empty for the first entry.
        // This records which animation comes first in the document, whatever order the map keeps.
        if (_model->animations.empty())
            _model->firstAnimation = entry.name.GetString();
        _model->animations[entry.name.GetString()] = std::move(animation);
    }
    return true;
}

// An object with none of the three members is accepted and leaves the model empty.
bool Reader::read(const JsonValue& root)
{
    if (!root.IsObject())
        return fail("the document is not an object");
    if (!readBones(root))
        return false;
    const JsonValue* meshes = nullptr;
    if (!arrayMember(root, "meshes", kMaxModelMeshes, "", &meshes))
        return false;
    if (meshes) {
        _model->meshes.reserve(meshes->Size());
        for (rapidjson::SizeType i = 0; i < meshes->Size(); ++i) {
            // The mesh is added first and filled in place, which avoids copying its vertex data.
            // If readMesh fails, the incomplete entry goes away with the whole model.
            _model->meshes.emplace_back();
            if (!readMesh((*meshes)[i], i, &_model->meshes.back()))
                return false;
        }
    }
    return readAnimations(root);
}

} // namespace

// Gives a null pointer on failure, with the reason in `why` unless the caller passed null for it.
// On success `why` is not written to.
std::shared_ptr<ModelData> parseJsonModel(const std::string& text, const std::string& directory, std::string* why)
{
    rapidjson::Document document;
    const rapidjson::ParseResult parsed = parseJson(document, text);
    if (parsed.IsError()) {
        if (why) {
            std::string what = rapidjson::GetParseError_En(parsed.Code());
            // The parser's messages end in a full stop, which would land in the middle of the
            // sentence built below.
            if (!what.empty() && what.back() == '.')
                what.pop_back();
            // Only the depth bound stops the parser early.
            *why = parsed.Code() == rapidjson::kParseErrorTermination
                       ? format("nested too deeply (limit %u) at offset %zu", kMaxJsonDepth, parsed.Offset())
                       : format("not JSON: %s at offset %zu", what.c_str(), parsed.Offset());
        }
        return nullptr;
    }
    auto model = std::make_shared<ModelData>();
    Reader reader(model.get(), directory);
    if (!reader.read(document)) {
        if (why)
            *why = reader.why();
        return nullptr;
    }
    return model;
}

} // namespace cocos2d
