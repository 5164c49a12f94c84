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
    // The system call that failed with its file(s), when the failure came
    // from one ("rename <from> to <to>"); empty otherwise.
    std::string call;
    std::vector<std::string> notes;

    bool failed() const { return !failure.empty(); }
    // Keeps the first failure: later ones follow from it.
    void fail(const std::string& what, int errorNumber, const std::string& failedCall = std::string())
    {
        if (failure.empty()) {
            failure = what;
            error = errorNumber;
            call = failedCall;
        }
    }
    void note(const std::string& what) { notes.push_back(what); }
    // "<failure>: <the system's reason>", or the failure alone without one.
    std::string failureText() const
    {
        return error == 0 ? failure : failure + ": " + std::strerror(error);
    }
    // "<call>: <the system's reason>" when a call failed, else failureText().
    std::string callText() const { return call.empty() ? failureText() : call + ": " + std::strerror(error); }
};

} // namespace files
