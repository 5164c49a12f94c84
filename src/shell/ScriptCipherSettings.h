#pragma once

#include <string>

// The script cipher's key (6 characters) and sign (10 characters), supplied
// at start-up: from ORVANE_SCRIPT_KEY and ORVANE_SCRIPT_SIGN when both are
// set, else from "script-cipher.json" ({"key": ..., "sign": ...}) in
// `programFolder`. Without them scripts run unenciphered. The values are never
// logged.
struct ScriptCipherSettings
{
    static constexpr int kKeyLength = 6;
    static constexpr int kSignLength = 10;
    static const char* const kFileName; // "script-cipher.json"

    std::string key;
    std::string sign;

    // False (and a log line without the values) when none are given or their
    // lengths are wrong.
    bool load(const std::string& programFolder);
};
