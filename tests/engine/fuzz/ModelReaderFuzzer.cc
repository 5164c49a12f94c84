// The 3D model readers on untrusted bytes: a text starting with '{' is read
// as the JSON model form, any other as OBJ. Whatever they accept must be
// safe to draw: indices within the vertices, whole vertices, skin slots
// within the skin, parents before their bones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/3d/ModelData.h"
#include "engine/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        cocos2d::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // No material library or texture is reachable from here.
    const std::string directory = "/nonexistent-model-folder/";
    auto model = !text.empty() && text[0] == '{' ? cocos2d::parseJsonModel(text, directory)
                                                 : cocos2d::parseObjModel(text, directory);
    if (!model)
        return 0;
    for (size_t b = 0; b < model->bones.size(); ++b)
        if (model->bones[b].parent >= static_cast<int>(b))
            __builtin_trap();
    for (const cocos2d::MeshData& mesh : model->meshes) {
        const size_t stride = static_cast<size_t>(mesh.floatsPerVertex());
        if (mesh.vertices.size() % stride != 0 || mesh.indices.size() % 3 != 0)
            __builtin_trap();
        for (uint16_t index : mesh.indices)
            if (index >= mesh.vertexCount())
                __builtin_trap();
        for (size_t v = 0; mesh.skinned && v < mesh.vertexCount(); ++v)
            for (size_t j = 0; j < 4; ++j)
                if (mesh.vertices[v * stride + cocos2d::kMeshFloatsPlain + 4 + j] >= mesh.skinBones.size())
                    __builtin_trap();
    }
    model->computeAABB();
    return 0;
}
