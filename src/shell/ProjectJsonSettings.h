#pragma once

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "engine/math/Geometry.h"
#include "shell/ScreenSizeList.h"

// The settings a project's config.json gives: the initial view, the entry
// script and a few ports ("init_cfg"), and extra screen sizes
// ("simulator_screen_size"). Each read changes only what the file names.
class ProjectJsonSettings
{
public:
    // The process-wide settings; the first call reads config.json through the
    // engine's search paths.
    static ProjectJsonSettings* getInstance();

    // Settings at their defaults, nothing read.
    ProjectJsonSettings() = default;

    // Reads config.json at `path`, or found through the search paths when empty.
    // A missing or empty file changes nothing; a broken one is logged (once
    // for a file that stays broken).
    void readFile(const std::string& path);
    // Why the last read refused its file, with the parser's position
    // ("<what> at line L, column C"); empty when it did not.
    const std::string& readFailure() const { return _readFailure; }

    // Stored landscape-wise: the larger side first.
    const cocos2d::Size& getInitViewSize() const { return _initViewSize; }
    void setInitViewSize(const cocos2d::Size& size) { _initViewSize = size; }
    const std::string& getInitViewName() const { return _initViewName; }
    const std::string& getEntry() const { return _entry; }
    bool isLandscape() const { return _isLandscape; }
    bool isWindowTop() const { return _isWindowTop; }
    int getConsolePort() const { return _consolePort; }
    int getUploadPort() const { return _uploadPort; }
    int getDebugPort() const { return _debugPort; }
    // Accumulates over reads; nothing but the tests reads it.
    const std::vector<ScreenSize>& getScreenSizes() const { return _screenSizes; }

private:
    void readInitConfig(const rapidjson::Value& init);
    void readScreenSizes(const rapidjson::Value& sizes);

    cocos2d::Size _initViewSize{960.0f, 640.0f};
    std::string _initViewName = "simulator";
    std::string _entry;
    bool _isLandscape = true;
    bool _isWindowTop = false;
    int _consolePort = 6010;
    int _uploadPort = 6020;
    int _debugPort = 1024;
    std::vector<ScreenSize> _screenSizes;
    rapidjson::Document _document;
    std::string _readFailure;
    std::string _failedPath; // said already: the next read of it stays quiet
};
