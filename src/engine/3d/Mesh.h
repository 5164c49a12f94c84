#pragma once

#include <string>
#include <vector>

#include "engine/3d/MeshLights.h"
#include "engine/3d/ModelData.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class Renderer;
class Texture2D;
class Skeleton3D;
class GLProgram;

// One drawable part of a 3D sprite: its model's vertices and triangles, a
// texture or colour, blending, and for skinned meshes the bones it follows.
// Vertex and index buffers are made at the first draw with GL.
class Mesh : public Ref
{
public:
    // The mesh keeps `model` alive; `index` selects the mesh in it.
    static Mesh* create(const ModelDataPtr& model, size_t index);
    ~Mesh() override;

    const std::string& getName() const { return data().name; }
    ssize_t getMeshVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
    // An empty attribute for an index out of range.
    const MeshVertexAttrib& getMeshVertexAttribute(int index);
    int getVertexSizeInBytes() const { return data().floatsPerVertex() * static_cast<int>(sizeof(float)); }
    size_t getIndexCount() const { return data().indices.size(); }
    bool isSkinned() const { return data().skinned; }

    void setTexture(Texture2D* texture);
    void setTexture(const std::string& path);
    Texture2D* getTexture() const { return _texture; }
    const Color4F& getColor() const { return _color; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blend = blendFunc; }
    const BlendFunc& getBlendFunc() const { return _blend; }
    bool isVisible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }

    // Bone matrices of the skin (three rows each) from the skeleton's pose.
    void computePalette(const Skeleton3D* skeleton, std::vector<float>* rows) const;
    // Records the draw of this mesh at `transform` (the sprite's model view),
    // its colour times `tint`, lit by `lights` (unlit when there are none).
    void draw(Renderer* renderer, float globalZOrder, const Mat4& transform, uint32_t flags, const Color4F& tint,
              const MeshLights& lights, const Skeleton3D* skeleton, unsigned int cullFace, bool cullFaceEnabled,
              bool depthWrite);

    const MeshData& data() const { return _model->meshes[_index]; }

private:
    Mesh() = default;
    void execute();
    void applyLights(GLProgram* program) const;
    bool ensureBuffers();

    ModelDataPtr _model;
    size_t _index = 0;
    std::vector<MeshVertexAttrib> _attributes;
    Texture2D* _texture = nullptr;
    Color4F _color;
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool _visible = true;

    CustomCommand _command;
    Mat4 _transform;
    Color4F _drawColor;
    MeshLights _lights;
    std::vector<float> _palette;
    // Skeleton bone index of each skin bone, resolved by name once per skeleton.
    mutable std::vector<int> _skinIndices;
    mutable const Skeleton3D* _skinIndicesOf = nullptr;
    unsigned int _cullFace = static_cast<unsigned int>(Face::Back); // GL's number, as scripts give it
    bool _cullFaceEnabled = false;
    bool _depthWrite = true;
    unsigned int _buffers[2] = {0, 0};
};

} // namespace cocos2d
