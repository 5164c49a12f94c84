/*
 * Files each reported error under its function's address and text, then either logs it whole or
 * adds it to a count. No timer runs here: a held-back count is said only when a later report comes
 * in, on flush, on destruction or when its entry is dropped.
 */
#include "script/ScriptErrorLog.h"

#include <cstdint>

#include "engine/base/Log.h"
#include "script/LuaStack.h"

namespace cocos2d {

namespace {

constexpr std::chrono::seconds kCountInterval(1);
// Errors whose text keeps changing (a counter in the message) must not grow
// the table without end: past this many, the least recent one goes.
constexpr size_t kMaxDistinctErrors = 64;

std::string firstLineOf(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

ScriptErrorLog::ScriptErrorLog(Clock clock) : _clock(std::move(clock))
{
}

ScriptErrorLog::~ScriptErrorLog()
{
    flush();
}

void ScriptErrorLog::report(const void* function, const std::string& text)
{
    const auto now = _clock();
    ++_reports;
    // The decimal address ends at the first space, so two different pairs of function and text
    // cannot give the same key.
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(function)) + ' ' + text;
    auto found = _seen.find(key);
    if (found == _seen.end()) {
        sayDueCounts(now);
        // Room is made before the insert, because a fresh entry has lastReport 0 and would itself
        // be picked as the oldest.
        if (_seen.size() >= kMaxDistinctErrors)
            forgetOldest();
        Seen& seen = _seen[key];
        seen.text = text;
        seen.lastSaid = now;
        seen.lastReport = _reports;
        log("%s%s", kScriptErrorPrefix, text.c_str());
        return;
    }
    found->second.lastReport = _reports;
    ++found->second.unsaid;
    // With the error logged at 0 s and repeats at 0.3, 0.6 and 1.1 s, the last repeat logs a count
    // of 3.
    sayDueCounts(now);
}

void ScriptErrorLog::flush()
{
    const auto now = _clock();
    for (auto& entry : _seen)
        if (entry.second.unsaid > 0)
            sayCount(entry.second, now);
}

void ScriptErrorLog::sayCount(Seen& seen, std::chrono::steady_clock::time_point now)
{
    log("%sthe same error %u more times: %s", kScriptErrorPrefix, seen.unsaid, firstLineOf(seen.text).c_str());
    seen.unsaid = 0;
    seen.lastSaid = now;
}

void ScriptErrorLog::sayDueCounts(std::chrono::steady_clock::time_point now)
{
    for (auto& entry : _seen)
        if (entry.second.unsaid > 0 && now - entry.second.lastSaid >= kCountInterval)
            sayCount(entry.second, now);
}

void ScriptErrorLog::forgetOldest()
{
    auto oldest = _seen.begin();
    for (auto it = _seen.begin(); it != _seen.end(); ++it)
        if (it->second.lastReport < oldest->second.lastReport)
            oldest = it;
    if (oldest == _seen.end())
        return;
    // The pending count would be lost with the entry.
    if (oldest->second.unsaid > 0)
        sayCount(oldest->second, _clock());
    _seen.erase(oldest);
}

} // namespace cocos2d
