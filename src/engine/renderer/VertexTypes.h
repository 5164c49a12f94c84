#pragma once

#include "engine/base/Types.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace cocos2d {

// Vertex layouts the renderer draws: position, colour (bytes), texture coordinate.
struct V2F_C4B_T2F
{
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

struct V3F_C4B_T2F
{
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

struct V2F_C4F_T2F
{
    Vec2 vertices;
    Color4F colors;
    Tex2F texCoords;
};

// A sprite's four corners: top left, bottom left, top right, bottom right.
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

struct V2F_C4B_T2F_Triangle
{
    V2F_C4B_T2F a;
    V2F_C4B_T2F b;
    V2F_C4B_T2F c;
};

static_assert(sizeof(V3F_C4B_T2F) == 24, "the renderer uploads vertices as they are laid out");
static_assert(sizeof(V2F_C4B_T2F) == 20, "the renderer uploads vertices as they are laid out");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "a quad is four packed vertices");

} // namespace cocos2d
