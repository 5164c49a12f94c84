// A game script's screen capture, through the running program: the PNG lands
// under the writable folder, replacing an older one whole, and nothing is
// left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/Image.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

namespace {

// Shows a plain red layer in a child program, asks for a capture by bare file name and prints what
// the callback receives. The test plants an older file under that name first, then follows the
// result outward: the printed path, the folder's listing and finally the decoded pixels.
const char kCaptureScript[] = R"(
local scene = cc.Scene:create()
scene:addChild(cc.LayerColor:create({r = 200, g = 40, b = 40, a = 255}))
cc.Director:getInstance():runWithScene(scene)
cc.utils:captureScreen(function(ok, path) release_print('captured ' .. tostring(ok) .. ' ' .. path) end, 'shot.png')
return {new = function() return {run = function() end} end}
)";

std::vector<std::string> namesInCaptureFolder(const std::string& folder)
{
    std::vector<std::string> names;
    // Looks at this folder only, not below it, but lists subfolders by name too. It throws if the
    // folder does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProgramCaptureTest, AScriptsCaptureLandsWholeInTheWritableFolderWithNothingBeside)
{
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"capture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", kCaptureScript);
    // These bytes are no PNG, so decoding the file below fails if they are still there.
    const std::string shot = project.write("saved/shot.png", "an older capture");

    const ChildRun run = runChildProgram({ORVANE_PROGRAM, "-workdir", project.path(), "-writable-path",
                                          project.file("saved")},
                                         {{"ORVANE_WINDOW", "headless"},
                                          {"SDL_AUDIODRIVER", "dummy"},
                                          {"ORVANE_FRAMES", "5"},
                                          {"ORVANE_CONSOLE", "shown"}},
                                         {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode(), 0) << run.output;
    // The callback must report success and the full path, though the script gave only 'shot.png'.
    ASSERT_NE(run.output.find("[LUA-print] captured true " + shot), std::string::npos) << run.output;

    // Comparing the whole list catches a leftover file as well as a missing capture.
    EXPECT_EQ(namesInCaptureFolder(project.file("saved")), std::vector<std::string>{"shot.png"});
    cocos2d::Image* image = new cocos2d::Image();
    ASSERT_TRUE(image->initWithImageFile(shot));
    EXPECT_EQ(image->getWidth(), 480);
    EXPECT_EQ(image->getHeight(), 320);
    // The layer's red, in the middle of the frame (RGB or RGBA rows).
    const size_t channels = size_t(image->getDataLen()) / (size_t(480) * 320);
    // Byte offset of row 160, column 240: 160 * 480 + 240 = 77040 pixels, so 231120 with three
    // channels or 308160 with four.
    const size_t middle = (size_t(160) * 480 + 240) * channels;
    EXPECT_EQ(image->getData()[middle], 200);
    EXPECT_EQ(image->getData()[middle + 1], 40);
    image->release();
}

} // namespace
