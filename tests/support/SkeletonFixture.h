#pragma once

#include <string>
#include <vector>

#include "engine/platform/Image.h"
#include "support/TempDir.h"

// A small skeleton in the project's JSON and atlas forms, written to a temp
// folder: a red 20 x 20 body centred on (32, 24) with a green 10 x 4 arm
// reaching right from the body's centre (15 units out, on bone "arm").
//
// Animations: "walk" (1 s) turns the arm from 0 to 90 degrees at 0.5 s and
// back at 1 s and fires "hit" (int 5, float 0.5, no string) at 0.5 s and
// "shout" (string "hey", int 1, float 0.25) at 0.75 s; "jump" (0.5 s) holds
// the arm at -60 degrees, hides it from 0.4 s on, and keeps the body white
// until 0.25 s (a stepped key), then turns it from half-transparent red to
// green. Skins: "default" and
// "armored" (the arm drawn red).
struct SkeletonFixture
{
    explicit SkeletonFixture(const TempDir& dir)
    {
        // A 4 x 2 page: the left half red, the right half green.
        std::vector<unsigned char> rgba;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool red = x < 2;
                rgba.insert(rgba.end(), {static_cast<unsigned char>(red ? 255 : 0),
                                         static_cast<unsigned char>(red ? 0 : 255), 0, 255});
            }
        auto* image = new cocos2d::Image();
        image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 4, 2, 8);
        image->saveToFile(dir.file("hero.png"), false);
        image->release();
        atlas = dir.write("hero.atlas", kAtlas);
        skeleton = dir.write("hero.json", kSkeleton);
    }

    static constexpr const char* kAtlas = R"(# two regions of one page
page hero.png
region body 0 0 2 2
region arm 2 0 2 2
)";

    static constexpr const char* kSkeleton = R"({
  "bones": [
    {"name": "root"},
    {"name": "body", "parent": "root", "x": 32, "y": 24},
    {"name": "arm", "parent": "body", "length": 25}
  ],
  "slots": [
    {"name": "body", "bone": "body", "attachment": "body"},
    {"name": "arm", "bone": "arm", "attachment": "arm"}
  ],
  "skins": {
    "default": {
      "body": {"body": {"width": 20, "height": 20}},
      "arm": {"arm": {"x": 15, "width": 10, "height": 4}}
    },
    "armored": {
      "arm": {"arm": {"region": "body", "x": 15, "width": 10, "height": 4}}
    }
  },
  "events": {
    "hit": {"int": 1},
    "shout": {"string": "hey"}
  },
  "animations": {
    "walk": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 90}, {"time": 1, "angle": 0}]}},
      "events": [{"time": 0.5, "name": "hit", "int": 5, "float": 0.5},
                 {"time": 0.75, "name": "shout", "int": 1, "float": 0.25}]
    },
    "jump": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": -60}, {"time": 0.5, "angle": -60}]}},
      "slots": {"arm": {"attachment": [{"time": 0, "name": "arm"}, {"time": 0.4, "name": ""}]},
                "body": {"color": [{"time": 0, "color": "ffffffff", "curve": "stepped"},
                                   {"time": 0.25, "color": "ff000080"}, {"time": 0.5, "color": "00ff00ff"}]}}
    }
  }
})";

    std::string atlas;
    std::string skeleton;
};
