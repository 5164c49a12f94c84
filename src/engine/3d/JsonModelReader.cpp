// The project's JSON model form (described in the README): meshes with
// optional skins, a skeleton in bind pose and named animations of keyed
// bone channels. Every count and index is checked before use.

#include <cmath>

#include "engine/3d/ModelData.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {

using JsonValue = rapidjson::Value;

bool readFloats(const JsonValue& array, size_t count, float* out)
{
    if (!array.IsArray() || array.Size() != count)
        return false;
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!array[i].IsNumber())
            return false;
        out[i] = array[i].GetFloat();
    }
    return true;
}

bool readFloatArray(const JsonValue& object, const char* key, std::vector<float>* out)
{
    auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!member->value.IsArray())
        return false;
    out->reserve(member->value.Size());
    for (const JsonValue& v : member->value.GetArray()) {
        if (!v.IsNumber())
            return false;
        out->push_back(v.GetFloat());
    }
    return true;
}

bool readVec3(const JsonValue& object, const char* key, Vec3* out)
{
    auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    float v[3];
    if (!readFloats(member->value, 3, v))
        return false;
    out->set(v[0], v[1], v[2]);
    return true;
}

bool readQuaternion(const JsonValue& object, const char* key, Quaternion* out)
{
    auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    float v[4];
    if (!readFloats(member->value, 4, v))
        return false;
    out->set(v[0], v[1], v[2], v[3]);
    out->normalize();
    return true;
}

std::string stringOf(const JsonValue& object, const char* key)
{
    auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsString() ? member->value.GetString() : std::string();
}

bool readBones(const JsonValue& root, ModelData* model)
{
    auto bones = root.FindMember("bones");
    if (bones == root.MemberEnd())
        return true;
    if (!bones->value.IsArray())
        return false;
    for (const JsonValue& b : bones->value.GetArray()) {
        if (!b.IsObject())
            return false;
        BoneData bone;
        bone.name = stringOf(b, "name");
        auto parent = b.FindMember("parent");
        if (parent != b.MemberEnd()) {
            if (!parent->value.IsInt())
                return false;
            bone.parent = parent->value.GetInt();
        }
        // Parents come first, so the skeleton is built in one pass and has no cycles.
        if (bone.parent < -1 || bone.parent >= static_cast<int>(model->bones.size()))
            return false;
        if (!readVec3(b, "translation", &bone.translation) || !readQuaternion(b, "rotation", &bone.rotation) ||
            !readVec3(b, "scale", &bone.scale))
            return false;
        model->bones.push_back(bone);
    }
    return true;
}

bool readMesh(const JsonValue& m, const std::string& directory, const ModelData& model, MeshData* mesh)
{
    if (!m.IsObject())
        return false;
    mesh->name = stringOf(m, "name");
    const std::string texture = stringOf(m, "texture");
    if (!texture.empty())
        mesh->texture = texture[0] == '/' ? texture : directory + texture;
    auto color = m.FindMember("color");
    if (color != m.MemberEnd()) {
        float rgba[4];
        if (!readFloats(color->value, 4, rgba))
            return false;
        mesh->color = Color4F(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    std::vector<float> positions, normals, texcoords, weights, joints, indices;
    if (!readFloatArray(m, "positions", &positions) || !readFloatArray(m, "normals", &normals) ||
        !readFloatArray(m, "texcoords", &texcoords) || !readFloatArray(m, "weights", &weights) ||
        !readFloatArray(m, "joints", &joints) || !readFloatArray(m, "indices", &indices))
        return false;
    const size_t count = positions.size() / 3;
    if (count == 0 || count > 65535 || positions.size() % 3 != 0 || indices.size() % 3 != 0 ||
        (!normals.empty() && normals.size() != count * 3) || (!texcoords.empty() && texcoords.size() != count * 2))
        return false;
    auto skin = m.FindMember("skin");
    if (skin != m.MemberEnd()) {
        if (!skin->value.IsArray() || skin->value.Size() > static_cast<unsigned>(kMaxSkinBones))
            return false;
        for (const JsonValue& name : skin->value.GetArray()) {
            if (!name.IsString())
                return false;
            bool known = false;
            for (const BoneData& bone : model.bones)
                known = known || bone.name == name.GetString();
            if (!known)
                return false;
            mesh->skinBones.emplace_back(name.GetString());
        }
        mesh->skinned = true;
        if (weights.size() != count * 4 || joints.size() != count * 4)
            return false;
        for (float j : joints)
            if (j < 0 || j >= static_cast<float>(mesh->skinBones.size()) || j != std::floor(j))
                return false;
    }
    for (float i : indices)
        if (i < 0 || i >= static_cast<float>(count) || i != std::floor(i))
            return false;
    mesh->indices.assign(indices.begin(), indices.end());
    mesh->vertices.reserve(count * static_cast<size_t>(mesh->floatsPerVertex()));
    for (size_t v = 0; v < count; ++v) {
        mesh->vertices.insert(mesh->vertices.end(), positions.begin() + v * 3, positions.begin() + v * 3 + 3);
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
bool readKeys(const JsonValue& curves, const char* key, std::vector<AnimationKey<T>>* out)
{
    auto member = curves.FindMember(key);
    if (member == curves.MemberEnd())
        return true;
    if (!member->value.IsArray())
        return false;
    for (const JsonValue& entry : member->value.GetArray()) {
        float v[N + 1];
        if (!readFloats(entry, N + 1, v) || (!out->empty() && v[0] < out->back().time))
            return false;
        T value;
        if constexpr (N == 3) {
            value.set(v[1], v[2], v[3]);
        } else {
            value.set(v[1], v[2], v[3], v[4]);
            value.normalize();
        }
        out->push_back({v[0], value});
    }
    return true;
}

bool readAnimations(const JsonValue& root, ModelData* model)
{
    auto animations = root.FindMember("animations");
    if (animations == root.MemberEnd())
        return true;
    if (!animations->value.IsObject())
        return false;
    for (const auto& entry : animations->value.GetObject()) {
        const JsonValue& a = entry.value;
        if (!a.IsObject())
            return false;
        AnimationData animation;
        auto duration = a.FindMember("duration");
        if (duration == a.MemberEnd() || !duration->value.IsNumber() || duration->value.GetFloat() < 0)
            return false;
        animation.duration = duration->value.GetFloat();
        auto bones = a.FindMember("bones");
        if (bones != a.MemberEnd()) {
            if (!bones->value.IsObject())
                return false;
            for (const auto& bone : bones->value.GetObject()) {
                BoneCurves curves;
                if (!bone.value.IsObject() || !readKeys<Vec3, 3>(bone.value, "translation", &curves.translation) ||
                    !readKeys<Quaternion, 4>(bone.value, "rotation", &curves.rotation) ||
                    !readKeys<Vec3, 3>(bone.value, "scale", &curves.scale))
                    return false;
                animation.bones[bone.name.GetString()] = std::move(curves);
            }
        }
        if (model->animations.empty())
            model->firstAnimation = entry.name.GetString();
        model->animations[entry.name.GetString()] = std::move(animation);
    }
    return true;
}

} // namespace

std::shared_ptr<ModelData> parseJsonModel(const std::string& text, const std::string& directory)
{
    rapidjson::Document document;
    if (parseJson(document, text).IsError() || !document.IsObject())
        return nullptr;
    auto model = std::make_shared<ModelData>();
    if (!readBones(document, model.get()))
        return nullptr;
    auto meshes = document.FindMember("meshes");
    if (meshes != document.MemberEnd()) {
        if (!meshes->value.IsArray())
            return nullptr;
        for (const JsonValue& m : meshes->value.GetArray()) {
            model->meshes.emplace_back();
            if (!readMesh(m, directory, *model, &model->meshes.back()))
                return nullptr;
        }
    }
    if (!readAnimations(document, model.get()))
        return nullptr;
    return model;
}

} // namespace cocos2d
