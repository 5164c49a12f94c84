#pragma once

// An update of a storage folder in a child process, holding its folder's
// lock, paused between two of its file steps until the test lets it go on
// or kills it there (a real kill between two steps).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
#include "support/QuietFork.h"

namespace paused_update {

// The exit status of a child, waited for at most `seconds` (then killed: -1).
inline int exitOf(pid_t child, int seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tells the parent at the first step of `kind` under `below`, then goes on
// when the parent says so.
class PausingFileSystem : public files::FileSystem
{
public:
    PausingFileSystem(files::FileStep kind, std::string below, int tell, int resume)
        : _kind(kind), _below(std::move(below)), _tell(tell), _resume(resume)
    {
    }
    void stepDone(files::FileStep step, const std::string& path) override
    {
        if (_paused || step != _kind || path.rfind(_below, 0) != 0)
            return;
        _paused = true;
        char byte = 'p';
        if (::write(_tell, &byte, 1) != 1 || ::read(_resume, &byte, 1) != 1)
            _exit(4);
    }

private:
    files::FileStep _kind;
    std::string _below;
    int _tell;
    int _resume;
    bool _paused = false;
};

// An update in a child process, holding its folder's lock, paused at a step
// until the test lets it go on or kills it.
struct PausedUpdate {
    pid_t child = -1;
    int paused[2] = {-1, -1};
    int resume[2] = {-1, -1};

    // A merge of `incoming` into `storage` (its work folders in `work`, ""
    // for beside it), paused at its first file moved into the storage folder.
    bool merge(const std::string& incoming, const std::string& storage, const std::string& work,
               const std::string& record)
    {
        return start(storage, files::FileStep::Moved, std::filesystem::weakly_canonical(storage).string() + "/", record,
                     [=](const files::Transactions& transactions, files::Report& report) {
                         files::FolderTransaction merge(storage, files::FolderTransaction::Kind::Merge, work,
                                                        transactions, report);
                         return merge.beginWith(incoming) && merge.commit("v");
                     });
    }
    // A new folder put in `storage`'s place, paused while it is staged (the
    // update holds its share of the parent's lock meanwhile).
    bool replace(const std::string& storage, const std::string& record)
    {
        return start(storage, files::FileStep::Written, "", record,
                     [=](const files::Transactions& transactions, files::Report& report) {
                         files::FolderTransaction swap(storage, files::FolderTransaction::Kind::ReplaceWhole, "",
                                                       transactions, report);
                         if (!swap.begin())
                             return false;
                         std::ofstream(swap.staging() + "/a") << "new";
                         // An unpacker's step, told as the unpacker tells it: the pause.
                         transactions.disk().stepDone(files::FileStep::Written, swap.staging() + "/a");
                         return swap.commit();
                     });
    }
    bool start(const std::string& storage, files::FileStep kind, const std::string& below, const std::string& record,
               const std::function<bool(const files::Transactions&, files::Report&)>& update)
    {
        if (::pipe(paused) != 0 || ::pipe(resume) != 0)
            return false;
        child = forkWhenQuiet();
        if (child == 0) {
            PausingFileSystem pausing(kind, below, paused[1], resume[0]);
            const files::Transactions transactions{&pausing, record};
            files::StorageUpdateLock lock(storage);
            files::Report report;
            _exit(lock.held() && update(transactions, report) ? 0 : 1);
        }
        char byte = 0;
        return child > 0 && ::read(paused[0], &byte, 1) == 1;
    }
    void goOn()
    {
        const char go = 'g';
        if (::write(resume[1], &go, 1) != 1)
            ADD_FAILURE() << "the paused update is gone";
    }
    // Lets the update go on (0 when it ended well), or kills it where it stands.
    int finish(bool kill)
    {
        if (child <= 0)
            return -2;
        if (kill)
            ::kill(child, SIGKILL);
        else
            goOn();
        const int exit = exitOf(child, 60);
        child = -1;
        return exit;
    }
    ~PausedUpdate()
    {
        if (child > 0)
            finish(true);
        for (int fd : {paused[0], paused[1], resume[0], resume[1]})
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace paused_update
