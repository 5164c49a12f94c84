#pragma once

// An update stopped after its n-th file step: a child (the test run again
// as a program of its own, see TestChild.h) runs it with disk operations
// handed to the program's transactions that count the steps that change the
// disk (a file or folder synced does not count) and ends the child with
// _exit at the n-th, as a kill between that step and the next would. Then
// the storage folder is told apart from the versions it may hold.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/EngineServices.h"
#include "files/FileSystem.h"
#include "support/TestChild.h"

namespace stopped_update {

enum class Outcome { Stopped, Finished, Failed };

constexpr int kStoppedExit = 3;
constexpr int kFinishedExit = 0;

inline int& stepsLeft()
{
    static int left = 0;
    return left;
}

// Ends the process at the counted step; the rest as `below` does it.
class StoppingFileSystem : public files::FileSystem
{
public:
    explicit StoppingFileSystem(files::FileSystem& below) : _below(below) {}
    int exchange(const std::string& from, const std::string& to) override { return _below.exchange(from, to); }
    void stepDone(files::FileStep step, const std::string&) override
    {
        if (step != files::FileStep::Synced && --stepsLeft() == 0)
            _exit(kStoppedExit);
    }

private:
    files::FileSystem& _below;
};

// A file system that cannot exchange two folders in one rename.
class ExchangeRefusingFileSystem : public files::FileSystem
{
public:
    int exchange(const std::string&, const std::string&) override
    {
        errno = EINVAL;
        return -1;
    }
};

// The child's part, first thing in the test's child run: `update` (which
// starts an update, waits for its end and answers whether it ended well)
// runs with its merges writing their storage folders down in the record the
// parent named, stopped after the parent's step (from 1), on a file system
// that cannot exchange two folders when the parent said so. Never returns.
[[noreturn]] inline void runChildPart(const std::function<bool()>& update)
{
    alarm(60); // a child that hangs ends as a failure
    static ExchangeRefusingFileSystem exchangeRefusing;
    static StoppingFileSystem stopping(test_child::value("exchange") == "refused" ? exchangeRefusing
                                                                                   : files::realFileSystem());
    stepsLeft() = std::atoi(test_child::value("stop_after").c_str());
    cocos2d::engineServices().updates = files::Transactions{&stopping, test_child::value("record")};
    _exit(update() ? kFinishedExit : 1);
}

// Runs the test's child part (runChildPart) stopped after step `stopAfter`,
// its merges writing down in `recordFile`, with `values` for its update.
// `finished` tells whether a run that went to its end left what it should.
inline Outcome runStoppedAfter(int stopAfter, const std::string& recordFile, bool exchangeRefused,
                               std::map<std::string, std::string> values, const std::function<bool()>& finished)
{
    values["stop_after"] = std::to_string(stopAfter);
    values["record"] = recordFile;
    values["exchange"] = exchangeRefused ? "refused" : "";
    const pid_t child = test_child::start(values);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return Outcome::Failed;
    if (WEXITSTATUS(status) == kStoppedExit)
        return Outcome::Stopped;
    return WEXITSTATUS(status) == kFinishedExit && finished() ? Outcome::Finished : Outcome::Failed;
}

// Every path below a folder with its bytes ("<folder>" for a folder, "<link>"
// for anything else that is not a file).
using Contents = std::map<std::string, std::string>;

inline Contents contentsOf(const std::string& root)
{
    namespace fs = std::filesystem;
    Contents contents;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = fs::relative(it->path(), root).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) {
            contents[path] = "<folder>";
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            contents[path] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            contents[path] = "<link>";
        }
    }
    return contents;
}

// `contents` with `over` laid on top, as a merge leaves it.
inline Contents overlaid(Contents contents, const Contents& over)
{
    for (const auto& [path, bytes] : over)
        contents[path] = bytes;
    return contents;
}

// The name of the version `held` is whole, or "mixed" with what it holds.
inline std::string versionOf(const Contents& held, const std::vector<std::pair<std::string, Contents>>& versions)
{
    for (const auto& [name, contents] : versions)
        if (held == contents)
            return name;
    std::string text = "mixed:";
    for (const auto& [path, bytes] : held)
        text += " " + path + "=" + bytes;
    return text;
}

// The name of the version the folder holds whole, or "mixed" with what it holds.
inline std::string wholeVersionOf(const std::string& root, const std::vector<std::pair<std::string, Contents>>& versions)
{
    return versionOf(contentsOf(root), versions);
}

} // namespace stopped_update
