#pragma once

#include <vector>

#include "engine/math/Vec3.h"

namespace cocos2d {

class Node;

// The lights that reach a 3D sprite, in world space, colours already scaled
// by intensity: the ambient ones summed, the directional and point ones (a
// spot light is a point light with a cone) up to kMaxMeshLights of each.
struct MeshLights
{
    static constexpr int kMaxMeshLights = 4;

    struct Directional
    {
        Vec3 direction; // towards which the light shines, normalised
        Vec3 color;
    };
    struct Point
    {
        Vec3 position;
        Vec3 color;
        float range;
        // A spot light's cone: full light within the inner cosine, none
        // beyond the outer; a point light's cone takes in every direction.
        Vec3 direction;
        float cosInner = -2.0f;
        float cosOuter = -3.0f;
    };

    Vec3 ambient;
    std::vector<Directional> directional;
    std::vector<Point> point;

    // Some light reaches the mesh, though it may be black: a scene fading
    // its only light to nothing goes dark, not back to unlit colours.
    bool reached = false;

    bool empty() const { return !reached; }

    // The enabled, visible lights of the node's scene whose flag is in `mask`.
    static MeshLights gather(const Node* node, unsigned int mask);
};

} // namespace cocos2d
