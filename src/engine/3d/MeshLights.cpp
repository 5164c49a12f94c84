/*
 * Collects the lights that a 3D node is lit by into one plain structure of world-space values. The
 * gather walks the node's whole scene, filters the light nodes it meets by state and flag, and
 * sorts them by type into a summed ambient colour and two capped lists. Nothing is kept between
 * calls, so moved, added or removed lights show up at the next one.
 */
#include "engine/3d/MeshLights.h"

#include "engine/2d/Light.h"
#include "engine/2d/Scene.h"

namespace cocos2d {

namespace {

// Every light node of the scene. Walked at each draw rather than cached:
// a cache could outlive the lights it points at.
std::vector<BaseLight*> sceneLights(Scene* scene)
{
    std::vector<BaseLight*> lights;
    // The last child is taken first, so this order decides which lights get the limited places
    // when a scene has more than fit.
    std::vector<Node*> pending{scene};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (auto* light = dynamic_cast<BaseLight*>(node))
            lights.push_back(light);
        for (Node* child : node->getChildren())
            pending.push_back(child);
    }
    return lights;
}

Vec3 colorOf(const BaseLight* light)
{
    const Color3B& c = light->getDisplayedColor();
    // Colour bytes become fractions scaled by intensity: a channel of 255 at intensity 0.5 gives
    // 0.5.
    return Vec3(c.r, c.g, c.b) * (light->getIntensity() / 255.0f);
}

Vec3 worldPosition(const Node* node)
{
    const Mat4 world = node->getNodeToWorldTransform();
    // Matrices are column-major, so elements 12 to 14 hold the translation.
    return Vec3(world.m[12], world.m[13], world.m[14]);
}

} // namespace

MeshLights MeshLights::gather(const Node* node, unsigned int mask)
{
    MeshLights result;
    Scene* scene = node ? node->getScene() : nullptr;
    if (!scene)
        return result;
    for (BaseLight* light : sceneLights(scene)) {
        if (!light->isEnabled() || !light->isVisible() || (static_cast<unsigned>(light->getLightFlag()) & mask) == 0)
            continue;
        // Set before the caps are tested, so a light that finds its list full still counts as
        // reaching the node.
        result.reached = true;
        switch (light->getLightType()) {
        case LightType::AMBIENT:
            result.ambient += colorOf(light);
            break;
        case LightType::DIRECTIONAL:
            if (result.directional.size() < kMaxMeshLights)
                result.directional.push_back(
                    {static_cast<DirectionLight*>(light)->getDirectionInWorld(), colorOf(light)});
            break;
        case LightType::POINT:
            // The cone cosines keep their defaults of -2 and -3, below any real cosine, so no
            // direction falls outside.
            if (result.point.size() < kMaxMeshLights)
                result.point.push_back({worldPosition(light), colorOf(light),
                                        static_cast<PointLight*>(light)->getRange(), Vec3::ZERO});
            break;
        case LightType::SPOT:
            // Spot lights share the four places of the point lights: after three point lights,
            // only one spot light fits.
            if (result.point.size() < kMaxMeshLights) {
                auto* spot = static_cast<SpotLight*>(light);
                result.point.push_back({worldPosition(light), colorOf(light), spot->getRange(),
                                        spot->getDirectionInWorld(), spot->getCosInnerAngle(),
                                        spot->getCosOuterAngle()});
            }
            break;
        }
    }
    return result;
}

} // namespace cocos2d
