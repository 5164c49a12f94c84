#pragma once

// Model files of the 3D tests: a red OBJ cube with its material library and
// a skinned JSON rig (a root and an arm bone, one animation).

#include <string>

namespace model_fixtures {

// A cube from -8 to 8 on every axis, faces counter-clockwise from outside;
// the front face carries texture coordinates and normals.
inline const char kCubeObj[] = R"(# cube
mtllib cube.mtl
o cube
v -8 -8 -8
v 8 -8 -8
v 8 8 -8
v -8 8 -8
v -8 -8 8
v 8 -8 8
v 8 8 8
v -8 8 8
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
usemtl red
f 5/1/1 6/2/1 7/3/1 8/4/1
f 2 1 4 3
f 6 2 3 7
f 1 5 8 4
f -1 -2 3 4
f 1 2 6 5
)";

inline const char kCubeMtl[] = R"(newmtl red
Kd 1 0 0
d 1
)";

// The arm hangs 10 above the root; "wave" turns it 90 degrees about z and
// moves the root 4 along x over one second, "rest" holds the arm unturned.
// The quad follows the arm.
inline const char kRigJson[] = R"({
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": 0, "translation": [0, 10, 0]}
  ],
  "meshes": [{
    "name": "flag",
    "color": [0, 1, 0, 1],
    "positions": [0, 10, 0,  4, 10, 0,  4, 14, 0,  0, 14, 0],
    "indices": [0, 1, 2, 0, 2, 3],
    "skin": ["root", "arm"],
    "joints": [1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0],
    "weights": [1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0]
  }],
  "animations": {
    "wave": {"duration": 1, "bones": {
      "root": {"translation": [[0, 0, 0, 0], [1, 4, 0, 0]]},
      "arm": {"rotation": [[0, 0, 0, 0, 1], [1, 0, 0, 0.70710678, 0.70710678]]}
    }},
    "rest": {"duration": 2, "bones": {"arm": {"rotation": [[0, 0, 0, 0, 1]]}}}
  }
})";

} // namespace model_fixtures
