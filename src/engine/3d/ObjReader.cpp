// Wavefront OBJ with MTL materials: positions, normals, texture coordinates,
// polygonal faces (fanned into triangles, negative indices counted from the
// end), objects and groups, and per material the diffuse colour (Kd), its
// opacity (d) and texture (map_Kd). A new mesh starts at each object, group
// or material change that follows faces.

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "engine/3d/ModelData.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"

namespace cocos2d {

namespace {

struct Material
{
    Color4F color = Color4F(1, 1, 1, 1);
    std::string texture;
};

using StringUtils::trimmed;

std::map<std::string, Material> parseMtl(const std::string& text, const std::string& directory)
{
    std::map<std::string, Material> materials;
    Material* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "newmtl") {
            std::string name;
            std::getline(in, name);
            current = &materials[trimmed(name)];
        } else if (!current) {
            continue;
        } else if (key == "Kd") {
            in >> current->color.r >> current->color.g >> current->color.b;
        } else if (key == "d") {
            in >> current->color.a;
        } else if (key == "map_Kd") {
            std::string file;
            std::getline(in, file);
            file = trimmed(file);
            if (!file.empty())
                current->texture = file[0] == '/' ? file : directory + file;
        }
    }
    return materials;
}

// Index of an OBJ reference (1-based, or negative from the end) into a list of `size`; -1 when out of range.
long resolveIndex(long index, size_t size)
{
    const long count = static_cast<long>(size);
    if (index > 0 && index <= count)
        return index - 1;
    if (index < 0 && index >= -count) // never negates the index: it may be LONG_MIN
        return count + index;
    return -1;
}

struct Corner
{
    long position = -1, texcoord = -1, normal = -1;
    bool operator==(const Corner& o) const
    {
        return position == o.position && texcoord == o.texcoord && normal == o.normal;
    }
};

struct CornerHash
{
    size_t operator()(const Corner& c) const
    {
        return static_cast<size_t>(c.position) * 73856093u ^ static_cast<size_t>(c.texcoord) * 19349663u ^
               static_cast<size_t>(c.normal) * 83492791u;
    }
};

class ObjBuilder
{
public:
    explicit ObjBuilder(ModelData* model) : _model(model) {}

    void startMesh(const std::string& name)
    {
        if (_mesh && _mesh->indices.empty()) {
            _mesh->name = name;
            return;
        }
        _model->meshes.emplace_back();
        _mesh = &_model->meshes.back();
        _mesh->name = name;
        _mesh->color = _material.color;
        _mesh->texture = _material.texture;
        _corners.clear();
    }
    void useMaterial(const Material& material)
    {
        _material = material;
        if (_mesh && _mesh->indices.empty()) {
            _mesh->color = material.color;
            _mesh->texture = material.texture;
        } else {
            startMesh(_name);
        }
    }
    void setName(const std::string& name) { _name = name; }

    bool addFace(const std::vector<Corner>& corners)
    {
        if (!_mesh)
            startMesh(_name);
        std::vector<uint16_t> face;
        for (const Corner& corner : corners) {
            auto found = _corners.find(corner);
            if (found == _corners.end()) {
                if (_mesh->vertexCount() >= 65535) {
                    log("-----Sprite3D: an OBJ mesh has more than 65535 vertices----");
                    return false;
                }
                found = _corners.emplace(corner, static_cast<uint16_t>(_mesh->vertexCount())).first;
                appendVertex(corner);
            }
            face.push_back(found->second);
        }
        for (size_t i = 1; i + 1 < face.size(); ++i)
            _mesh->indices.insert(_mesh->indices.end(), {face[0], face[i], face[i + 1]});
        return true;
    }

    std::vector<Vec3> positions, normals;
    std::vector<Vec2> texcoords;

private:
    void appendVertex(const Corner& c)
    {
        const Vec3& p = positions[static_cast<size_t>(c.position)];
        const Vec3 n = c.normal >= 0 ? normals[static_cast<size_t>(c.normal)] : Vec3::ZERO;
        // OBJ's v runs upwards, textures here are stored top row first.
        const Vec2 t = c.texcoord >= 0 ? texcoords[static_cast<size_t>(c.texcoord)] : Vec2::ZERO;
        _mesh->vertices.insert(_mesh->vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, 1.0f - t.y});
    }

    ModelData* _model;
    MeshData* _mesh = nullptr;
    Material _material;
    std::string _name;
    std::unordered_map<Corner, uint16_t, CornerHash> _corners;
};

bool parseCorner(const std::string& token, const ObjBuilder& builder, Corner* corner)
{
    long values[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= token.size(); ++i) {
        const size_t slash = token.find('/', start);
        const std::string part = token.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            char* end = nullptr;
            values[i] = std::strtol(part.c_str(), &end, 10);
            if (*end != '\0' || values[i] == 0)
                return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    corner->position = resolveIndex(values[0], builder.positions.size());
    corner->texcoord = values[1] ? resolveIndex(values[1], builder.texcoords.size()) : -1;
    corner->normal = values[2] ? resolveIndex(values[2], builder.normals.size()) : -1;
    return corner->position >= 0 && (values[1] == 0 || corner->texcoord >= 0) &&
           (values[2] == 0 || corner->normal >= 0);
}

} // namespace

std::shared_ptr<ModelData> parseObjModel(const std::string& text, const std::string& directory)
{
    auto model = std::make_shared<ModelData>();
    ObjBuilder builder(model.get());
    std::map<std::string, Material> materials;
    std::istringstream lines(text);
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "v") {
            Vec3 p;
            in >> p.x >> p.y >> p.z;
            builder.positions.push_back(p);
        } else if (key == "vn") {
            Vec3 n;
            in >> n.x >> n.y >> n.z;
            builder.normals.push_back(n);
        } else if (key == "vt") {
            Vec2 t;
            in >> t.x >> t.y;
            builder.texcoords.push_back(t);
        } else if (key == "f") {
            std::vector<Corner> corners;
            std::string token;
            while (in >> token) {
                Corner corner;
                if (!parseCorner(token, builder, &corner)) {
                    log("-----Sprite3D: bad OBJ face at line %zu----", lineNumber);
                    return nullptr;
                }
                corners.push_back(corner);
            }
            if (corners.size() < 3 || !builder.addFace(corners))
                return nullptr;
        } else if (key == "o" || key == "g") {
            std::string name;
            std::getline(in, name);
            builder.setName(trimmed(name));
            builder.startMesh(trimmed(name));
        } else if (key == "mtllib") {
            std::string file;
            std::getline(in, file);
            std::string mtl;
            if (readWholeFile(directory + trimmed(file), &mtl)) {
                for (auto& entry : parseMtl(mtl, directory))
                    materials[entry.first] = entry.second;
            } else {
                log("-----Sprite3D: cannot read material library %s----", trimmed(file).c_str());
            }
        } else if (key == "usemtl") {
            std::string name;
            std::getline(in, name);
            auto found = materials.find(trimmed(name));
            builder.useMaterial(found != materials.end() ? found->second : Material());
        }
        if (in.bad())
            return nullptr;
    }
    // Drop meshes that received no faces.
    auto& meshes = model->meshes;
    meshes.erase(std::remove_if(meshes.begin(), meshes.end(), [](const MeshData& m) { return m.indices.empty(); }),
                 meshes.end());
    if (meshes.empty())
        return nullptr;
    return model;
}

} // namespace cocos2d
