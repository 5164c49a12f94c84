// Wavefront OBJ with MTL materials: positions, normals, texture coordinates,
// polygonal faces (fanned into triangles, negative indices counted from the
// end), objects and groups, and per material the diffuse colour (Kd), its
// opacity (d) and texture (map_Kd). A new mesh starts at each object, group
// or material change that follows faces.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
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

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The whitespace-separated words of one line, taken one at a time.
class Words
{
public:
    explicit Words(std::string_view line) : _rest(line) {}

    // The next word; empty at the end of the line.
    std::string_view next()
    {
        size_t i = 0;
        while (i < _rest.size() && isSpace(_rest[i]))
            ++i;
        const size_t start = i;
        while (i < _rest.size() && !isSpace(_rest[i]))
            ++i;
        const std::string_view word = _rest.substr(start, i - start);
        _rest.remove_prefix(i);
        return word;
    }
    // The rest of the line, trimmed: names may hold spaces.
    std::string rest() const { return StringUtils::trimmed(std::string(_rest)); }

    // Up to `count` numbers; a missing or malformed one reads as 0, and so do
    // those after it. Answers the first word that is a number but no finite
    // float ("nan", "inf", "1e999"), else an empty view.
    std::string_view numbers(float* out, int count)
    {
        std::string_view notFinite;
        bool readable = true;
        for (int i = 0; i < count; ++i) {
            out[i] = 0.0f;
            if (!readable)
                continue;
            std::string_view word = next();
            if (!word.empty() && word[0] == '+')
                word.remove_prefix(1);
            const auto read = std::from_chars(word.data(), word.data() + word.size(), out[i]);
            const bool whole = read.ptr == word.data() + word.size();
            if (notFinite.empty() && whole &&
                (read.ec == std::errc::result_out_of_range || (read.ec == std::errc() && !std::isfinite(out[i]))))
                notFinite = word;
            if (read.ec != std::errc())
                out[i] = 0.0f;
            readable = read.ec == std::errc() && whole;
        }
        return notFinite;
    }

private:
    std::string_view _rest;
};

// True, with the reason in `why`, for a number that is no finite float: a
// model placed at NaN or infinity draws nowhere and poisons every bound.
bool refusedNumber(std::string_view word, size_t lineNumber, std::string* why)
{
    if (word.empty())
        return false;
    *why = StringUtils::format("line %zu: %s is not a finite number", lineNumber, std::string(word).c_str());
    return true;
}

// Calls `line` for each line of `text` (without its end).
template <class Line>
void forEachLine(std::string_view text, Line line)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// A kind of line that makes the reader allocate, and how many a file may hold.
struct LineLimit
{
    std::string_view key;
    size_t limit;
};

// Counts, before anything is read, the lines of each kind in `limits`; the
// first kind over its limit is said in `why`.
template <size_t N>
bool linesWithinLimits(std::string_view text, const std::array<LineLimit, N>& limits, std::string* why)
{
    std::array<size_t, N> counts{};
    forEachLine(text, [&](std::string_view line) {
        const std::string_view key = Words(line).next();
        for (size_t i = 0; i < N; ++i)
            if (key == limits[i].key)
                ++counts[i];
    });
    for (size_t i = 0; i < N; ++i) {
        if (counts[i] > limits[i].limit) {
            *why = StringUtils::format("%zu %s lines, more than %zu", counts[i], std::string(limits[i].key).c_str(),
                                       limits[i].limit);
            return false;
        }
    }
    return true;
}

bool parseMtl(const std::string& text, const std::string& directory, std::map<std::string, Material>* materials,
              std::string* why)
{
    if (!linesWithinLimits(text, std::array<LineLimit, 1>{{{"newmtl", kMaxMtlMaterials}}}, why))
        return false;
    Material* current = nullptr;
    forEachLine(text, [&](std::string_view line) {
        Words words(line);
        const std::string_view key = words.next();
        if (key == "newmtl") {
            current = &(*materials)[words.rest()];
        } else if (!current) {
            return;
        } else if (key == "Kd") {
            float rgb[3];
            words.numbers(rgb, 3);
            current->color = Color4F(rgb[0], rgb[1], rgb[2], current->color.a);
        } else if (key == "d") {
            words.numbers(&current->color.a, 1);
        } else if (key == "map_Kd") {
            const std::string file = words.rest();
            if (!file.empty())
                current->texture = file[0] == '/' ? file : directory + file;
        }
    });
    return true;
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

    // False, with the reason in `why`, when the mesh would pass its vertex limit.
    bool addFace(const std::vector<Corner>& corners, std::string* why)
    {
        if (!_mesh)
            startMesh(_name);
        std::vector<uint16_t> face;
        for (const Corner& corner : corners) {
            auto found = _corners.find(corner);
            if (found == _corners.end()) {
                if (_mesh->vertexCount() >= kMaxMeshVertices) {
                    *why = StringUtils::format("mesh '%s' has more than %zu vertices", _mesh->name.c_str(),
                                               kMaxMeshVertices);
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

bool parseCorner(std::string_view token, const ObjBuilder& builder, Corner* corner)
{
    long values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const size_t slash = token.find('/');
        const std::string_view part = token.substr(0, slash);
        if (!part.empty()) {
            const auto read = std::from_chars(part.data(), part.data() + part.size(), values[i]);
            if (read.ec != std::errc() || read.ptr != part.data() + part.size() || values[i] == 0)
                return false;
        }
        if (slash == std::string_view::npos)
            break;
        token.remove_prefix(slash + 1);
    }
    corner->position = resolveIndex(values[0], builder.positions.size());
    corner->texcoord = values[1] ? resolveIndex(values[1], builder.texcoords.size()) : -1;
    corner->normal = values[2] ? resolveIndex(values[2], builder.normals.size()) : -1;
    return corner->position >= 0 && (values[1] == 0 || corner->texcoord >= 0) &&
           (values[2] == 0 || corner->normal >= 0);
}

} // namespace

std::shared_ptr<ModelData> parseObjModel(const std::string& text, const std::string& directory, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    why->clear();
    constexpr std::array<LineLimit, 5> limits{{{"v", kMaxObjLinesOfAKind},
                                               {"vt", kMaxObjLinesOfAKind},
                                               {"vn", kMaxObjLinesOfAKind},
                                               {"f", kMaxObjLinesOfAKind},
                                               {"mtllib", kMaxObjMaterialLibraries}}};
    if (!linesWithinLimits(text, limits, why))
        return nullptr;

    auto model = std::make_shared<ModelData>();
    ObjBuilder builder(model.get());
    std::map<std::string, Material> materials;
    size_t lineNumber = 0;
    forEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        if (!why->empty())
            return;
        Words words(line);
        const std::string_view key = words.next();
        if (key == "v" || key == "vn") {
            float xyz[3];
            if (refusedNumber(words.numbers(xyz, 3), lineNumber, why))
                return;
            (key == "v" ? builder.positions : builder.normals).emplace_back(xyz[0], xyz[1], xyz[2]);
        } else if (key == "vt") {
            float uv[2];
            if (refusedNumber(words.numbers(uv, 2), lineNumber, why))
                return;
            builder.texcoords.emplace_back(uv[0], uv[1]);
        } else if (key == "f") {
            std::vector<Corner> corners;
            for (std::string_view token = words.next(); !token.empty(); token = words.next()) {
                Corner corner;
                if (!parseCorner(token, builder, &corner)) {
                    *why = StringUtils::format("line %zu: face corner '%s' is malformed or names no vertex",
                                               lineNumber, std::string(token).c_str());
                    return;
                }
                corners.push_back(corner);
            }
            if (corners.size() < 3)
                *why = StringUtils::format("line %zu: a face of %zu corners, fewer than 3", lineNumber,
                                           corners.size());
            else if (builder.addFace(corners, why))
                return;
            else
                *why = StringUtils::format("line %zu: %s", lineNumber, why->c_str());
        } else if (key == "o" || key == "g") {
            const std::string name = words.rest();
            builder.setName(name);
            builder.startMesh(name);
        } else if (key == "mtllib") {
            const std::string file = words.rest();
            std::string mtl, unread;
            if (!readWholeFile(directory + file, &mtl, &unread)) {
                log("-----Sprite3D: cannot read material library %s: %s----", file.c_str(), unread.c_str());
            } else if (!parseMtl(mtl, directory, &materials, why)) {
                *why = StringUtils::format("material library %s: %s", file.c_str(), why->c_str());
            }
        } else if (key == "usemtl") {
            auto found = materials.find(words.rest());
            builder.useMaterial(found != materials.end() ? found->second : Material());
        }
    });
    if (!why->empty())
        return nullptr;
    // Drop meshes that received no faces.
    auto& meshes = model->meshes;
    meshes.erase(std::remove_if(meshes.begin(), meshes.end(), [](const MeshData& m) { return m.indices.empty(); }),
                 meshes.end());
    if (meshes.empty()) {
        *why = "no faces";
        return nullptr;
    }
    return model;
}

} // namespace cocos2d
