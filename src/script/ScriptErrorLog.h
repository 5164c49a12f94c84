#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace cocos2d {

// Says script errors in the log. An error raised by a function the engine
// calls every frame would otherwise fill the terminal sixty times a second:
// each distinct error (the same text raised by the same function) is logged
// once, whole; its repeats are counted, and the count is logged at most once
// a second as "[LUA ERROR] the same error <n> more times: <its first line>",
// and by flush whatever is left.
class ScriptErrorLog
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ScriptErrorLog(Clock clock = std::chrono::steady_clock::now);
    ~ScriptErrorLog();

    // `text` is the error as the script host words it, without the prefix;
    // `function` the function called (any pointer that tells callers apart).
    void report(const void* function, const std::string& text);
    // Logs every count not said yet.
    void flush();

private:
    struct Seen
    {
        std::string text;
        unsigned unsaid = 0; // repeats since the error or its count was last logged
        std::chrono::steady_clock::time_point lastSaid;
        std::uint64_t lastReport = 0; // which report saw it last, for dropping the oldest
    };
    // Keyed by the function's address and the text.
    using SeenMap = std::unordered_map<std::string, Seen>;

    void sayCount(Seen& seen, std::chrono::steady_clock::time_point now);
    void sayDueCounts(std::chrono::steady_clock::time_point now);
    void forgetOldest();

    Clock _clock;
    SeenMap _seen;
    std::uint64_t _reports = 0;
};

} // namespace cocos2d
