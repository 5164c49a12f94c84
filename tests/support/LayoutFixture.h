#pragma once

// A layout written for the scene-loader tests: a 200x120 panel holding a
// start button, a title text and a badge sprite, with the pictures it names
// ("box.png", "bar.png") expected next to it; and a timeline that moves the
// button right over frames 0-10, then up over frames 10-20.

#include <string>

namespace layout_fixture {

inline constexpr char kPanelNode[] = R"({"class": "Panel", "name": "panel", "tag": 1, "actionTag": 100,
    "size": [200, 120], "backgroundColor": [10, 20, 30], "touchEnabled": true,
    "children": [
      {"class": "Button", "name": "start", "tag": 2, "actionTag": 101, "position": [40, 30],
       "normal": "box.png", "title": "Start", "titleFontSize": 14, "size": [60, 24], "touchEnabled": true,
       "callback": {"name": "onStart", "type": "Click"}},
      {"class": "Text", "name": "title", "tag": 3, "actionTag": 102, "position": [100, 100],
       "text": "Welcome", "fontSize": 18, "textColor": [255, 200, 0]},
      {"class": "Sprite", "name": "badge", "tag": 4, "actionTag": 103, "position": [170, 60],
       "image": "bar.png", "scale": 2, "rotation": 30, "opacity": 128, "z": 5}
    ]})";

inline constexpr char kButtonTimeline[] = R"({"duration": 20, "speed": 1,
    "animations": [{"name": "slide", "start": 0, "end": 10}],
    "nodes": [{"actionTag": 101, "timelines": [{"property": "Position", "frames": [
        {"index": 0, "x": 40, "y": 30}, {"index": 10, "x": 140, "y": 30}, {"index": 20, "x": 140, "y": 90}]}]}]})";

// The whole document: the tree and its timeline.
inline std::string panelDocument()
{
    return std::string(R"({"version": "1.0", "node": )") + kPanelNode + R"(, "timeline": )" + kButtonTimeline + "}";
}

} // namespace layout_fixture
