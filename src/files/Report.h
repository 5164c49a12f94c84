#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace files {

// What a call of this layer tells its caller instead of logging: the first
// failure (what was being done, with its path, and the system's error
// number) and what it mended on the way. The caller logs what it wants.
struct Report
{
    std::string failure; // empty while nothing failed
    int error = 0;
    std::vector<std::string> notes;

    bool failed() const { return !failure.empty(); }
    // Keeps the first failure: later ones follow from it.
    void fail(const std::string& what, int errorNumber)
    {
        if (failure.empty()) {
            failure = what;
            error = errorNumber;
        }
    }
    void note(const std::string& what) { notes.push_back(what); }
    // "<failure>: <the system's reason>", or the failure alone without one.
    std::string failureText() const
    {
        return error == 0 ? failure : failure + ": " + std::strerror(error);
    }
};

} // namespace files
