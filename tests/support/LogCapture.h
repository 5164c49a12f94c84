/*
 * Hands the engine's logger a callback that appends each line to a vector, which the test can
 * copy, search or empty. One mutex guards the vector, so logging threads and the reading test may
 * overlap.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Log.h"

// Collects engine log lines while alive; restores the default output after.
class LogCapture
{
public:
    LogCapture()
    {
        cocos2d::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(_mutex);
            _lines.push_back(line);
        });
    }
    ~LogCapture() { cocos2d::setLogSink(nullptr); }
    // The sink captured `this`, so the object must keep its address until the destructor replaces
    // the sink.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    // True when some line contains `text`.
    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const std::string& line : _lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};
