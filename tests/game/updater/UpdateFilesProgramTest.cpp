// The running program reading and clearing the files its updates wrote
// themselves (the package, the note naming it, the lock files, a merge's
// journal) when they are not what it wrote, when one call on them fails, or
// when an update was killed half-way.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "files/FolderTransaction.h"
#include "files/StorageRecord.h"
#include "support/ChildProgram.h"
#include "support/FolderEntries.h"
#include "support/PausedUpdate.h"
#include "support/TempDir.h"
#include "UpdaterFixture.h"

namespace fs = std::filesystem;

namespace {

const ChildProgram::Variables kHeadless = {{"ORVANE_WINDOW", "headless"},
                                           {"ORVANE_GL", "none"},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"ORVANE_VIRTUAL_TIME", "1"},
                                           {"ORVANE_CONSOLE", "shown"}};

// A game project whose first script is `script`.
void writeProject(const TempDir& project, const std::string& script)
{
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", script + "\nreturn {new = function() return {run = function() end} end}\n");
}

// What the program does once its update ends (in error or success).
enum class AtTheUpdatesEnd { Exit, GoOn };

// A first script that runs one c_update update of `url` into `package` and
// `storage` (`resuming` a download left before), printing each event as
// "event <name> <value>".
std::string updateScript(const std::string& url, const std::string& package, const std::string& storage,
                         bool resuming, AtTheUpdatesEnd atTheEnd)
{
    return "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
           "local u = c_update.Updater:new()\n"
           "u:registerScriptHandler(function(event, value)\n"
           "  release_print('event ' .. event .. ' ' .. value:getCString())\n" +
           std::string(atTheEnd == AtTheUpdatesEnd::Exit
                           ? "  if event == 'error' or event == 'success' then os.exit(0) end\n"
                           : "") +
           "end)\n"
           "u:update('" + url + "', '" + package + "', '" + storage + "', " + (resuming ? "true" : "false") + ")\n"
           "_G.keep = u";
}

// A merge of `temp`'s "incoming" folder into `storage` killed after its
// first file moved in, as a crash half-way through an update leaves it.
::testing::AssertionResult mergeKilledHalfWay(const TempDir& temp, const std::string& storage,
                                              const std::string& record)
{
    paused_update::PausedUpdate cut;
    if (!cut.merge(temp.file("incoming"), storage, "", record))
        return ::testing::AssertionFailure() << "the merge did not start";
    if (cut.finish(true) != -1)
        return ::testing::AssertionFailure() << "the merge was not killed after its first file moved in";
    return ::testing::AssertionSuccess();
}

// Runs the program on `project` for at most `frames` frames, with `more` in
// its environment; killed after a minute.
ChildRun runProgram(const TempDir& project, int frames, const ChildProgram::Variables& more = {})
{
    ChildProgram::Variables variables = kHeadless;
    variables.push_back({"ORVANE_FRAMES", std::to_string(frames)});
    variables.insert(variables.end(), more.begin(), more.end());
    return runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()}, variables, {"DISPLAY", "WAYLAND_DISPLAY"},
                           std::chrono::minutes(1));
}

// One failing call on a file, preloaded into the program (`at` "1+": every
// one from the first on).
ChildProgram::Variables failingCall(const std::string& fileEnd, const char* call, int error, const std::string& report,
                                    const char* at = "1")
{
    return {{"LD_PRELOAD", ORVANE_FAILING_FILE_CALL_MODULE},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {"FAILING_FILE", fileEnd},
            {"FAILING_CALL", call},
            {"FAILING_AT", at},
            {"FAILING_ERRNO", std::to_string(error)},
            {"FAILING_REPORT", report}};
}

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string canonical(const std::string& path)
{
    return fs::weakly_canonical(path).string();
}

// A socket bound at `path`, left there as a program that ended leaves one.
bool BindUnixSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

void writeRecord(const TempDir& project, const std::string& storage)
{
    project.write(files::kStorageRecordFileName, files::encodeRecord({{canonical(storage), ""}}));
}

} // namespace

// A note beside the storage folder that the program did not write: one
// planted by another user in a shared folder, naming a file of the
// player's, or a FIFO. The start reads neither (no file of the player's is
// removed, no start waits on a FIFO), says so, and ends within its frames.
TEST(UpdateFilesProgramTest, AStartReadsNoPackageNoteItDidNotWrite)
{
    struct Case {
        const char* name;
        bool needsRoot;
        const char* says; // what the line says of the note, after its path
    };
    const Case cases[] = {{"planted by another user", true, " is a regular file owned by "},
                          {"a FIFO", false, " is a FIFO owned by "},
                          {"a link", false, " is a symbolic link owned by "},
                          {"a socket", false, " is a socket owned by "}};
    std::vector<std::string> notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            notRun.push_back(c.name); // a file of another user's needs root to make
            continue;
        }
        TempDir shared;
        TempDir project;
        const std::string storage = shared.file("storage");
        shared.write("storage/a.lua", "1");
        const std::string victim = shared.write("victim.txt", "the player's");
        const std::string note = canonical(shared.path()) + "/.storage.update-package";
        const std::string kind = c.name;
        if (c.needsRoot) {
            shared.write(".storage.update-package", canonical(victim));
            ASSERT_EQ(::chown(note.c_str(), 65534, 65534), 0);
        } else if (kind == "a FIFO") {
            ASSERT_EQ(::mkfifo(note.c_str(), 0644), 0);
        } else if (kind == "a link") {
            fs::create_symlink(victim, note);
        } else {
            ASSERT_TRUE(BindUnixSocket(note));
        }
        writeRecord(project, storage);
        writeProject(project, "release_print('started')");

        const ChildRun run = runProgram(project, 2);
        ASSERT_FALSE(run.killed) << "the start waited on the note\n" << run.output;
        EXPECT_EQ(run.exitCode(), 0) << run.output;
        EXPECT_NE(run.output.find("[LUA-print] started"), std::string::npos) << run.output;
        EXPECT_EQ(contentsOf(victim), "the player's");
        EXPECT_NE(run.output.find("-----Updater: left " + note + " and what it names in place: " + note + c.says),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("could not be mended"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(project.file(files::kStorageRecordFileName)))
            << "told once, the folder leaves the record\n" << run.output;
    }
    if (!notRun.empty())
        GTEST_SKIP() << "not run without root: " << notRun.front();
}

// What stands at the package's path is no file of the update's: a FIFO (no
// reader: an open for writing would wait for one for ever) or a link to a
// file of the player's. The update ends in error "0" at once with a line
// naming it, the program ends within its frames, and the link's target is
// untouched.
TEST(UpdateFilesProgramTest, AnUpdateWritesItsPackageIntoNoFifoAndThroughNoLink)
{
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {{"a FIFO", " is a FIFO owned by "}, {"a link", " is a symbolic link owned by "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir project;
        const std::string package = canonical(temp.path()) + "/package.zip";
        const std::string victim = temp.write("victim.txt", "the player's");
        if (std::string(c.name) == "a FIFO")
            ASSERT_EQ(::mkfifo(package.c_str(), 0644), 0);
        else
            fs::create_symlink(victim, package);
        // Nothing listens there: the update never gets as far as asking.
        writeProject(project, updateScript("http://127.0.0.1:9/package.zip", package, temp.file("storage"), true,
                                           AtTheUpdatesEnd::Exit));

        // Frames in real time, at most 20 s of them: the update ends the program.
        const ChildRun run = runProgram(project, 1200, {{"ORVANE_VIRTUAL_TIME", "0"}});
        ASSERT_FALSE(run.killed) << "the update or the program's end waited on the package\n" << run.output;
        EXPECT_EQ(run.exitCode(), 0) << run.output;
        EXPECT_NE(run.output.find("[LUA-print] event error 0"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("-----Updater: cannot create the package file " + package + ": " + package + c.says),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(contentsOf(victim), "the player's");
    }
}

// A start beside a merge killed half-way, with what a killed download left
// (the lock file, the package and its note), whose open of the storage
// folder's lock fails once with EIO: it mends the merge, names the failed
// lock with its error, and keeps the folder in the record, so that the next
// start, with nothing failing, clears all of it.
TEST(UpdateFilesProgramTest, AStartThatCannotTakeAFoldersLockSaysWhyAndTheNextClearsWhatWasLeft)
{
    TempDir temp;
    TempDir downloads;
    TempDir project;
    const std::string storage = temp.file("storage");
    const std::string record = project.file(files::kStorageRecordFileName);
    for (const char* name : {"a.lua", "b.lua", "v"}) {
        temp.write(std::string("storage/") + name, "1");
        temp.write(std::string("incoming/") + name, "2");
    }
    ASSERT_TRUE(mergeKilledHalfWay(temp, storage, record));
    const std::string package = downloads.write("package.zip", "part of a package");
    temp.write(".storage.update-package", package);
    ASSERT_TRUE(fs::exists(temp.file(".storage.update-lock"))) << "the killed merge's lock file";
    writeProject(project, "release_print('started')");

    const std::string failed = downloads.file("failed");
    const ChildRun first = runProgram(project, 2, failingCall(".update-lock", "open", EIO, failed));
    ASSERT_TRUE(fs::exists(failed)) << first.output;
    EXPECT_EQ(first.exitCode(), 0) << first.output;
    EXPECT_NE(first.output.find("-----Updater: undid the merge cut short in "), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("-----Updater: cannot clear what an update of " + canonical(storage) +
                                " left: cannot lock the storage folder: " + std::strerror(EIO) + "----"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(first.output.find("could not be mended"), std::string::npos) << first.output;
    EXPECT_TRUE(fs::exists(record)) << "the folder is kept for the next start";

    const ChildRun next = runProgram(project, 2);
    EXPECT_EQ(next.exitCode(), 0) << next.output;
    EXPECT_NE(next.output.find("-----Updater: removed " + package + ", downloaded by an update that did not finish"),
              std::string::npos)
        << next.output;
    EXPECT_EQ(next.output.find("-----Updater: cannot"), std::string::npos) << next.output;
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{"storage"})) << "note, lock file, staged files";
    EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"a.lua", "b.lua", "v"}));
    EXPECT_EQ(contentsOf(storage + "/a.lua"), "1");
    EXPECT_FALSE(fs::exists(record));
}

// A start meeting one fault at a look of the folder beside which an update
// was killed (its staged folder left there): a lock the disk fails is named
// with its error, never read as an update running beside, and the folder
// stays in the record for the next start, which clears it; a listing cut
// by a signal is asked again and the start goes on as without it.
TEST(UpdateFilesProgramTest, AStartMeetingAFaultBesideAKilledUpdateSaysItsTrueReason)
{
    struct Case {
        const char* call;
        int error;
        bool clearedAtOnce;
        const char* says; // after "-----Updater: ", "" for nothing
    };
    const Case cases[] = {{"flock", EIO, false, "cannot lock "},
                          {"opendir", EINTR, true, "removed "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " fails with " + std::strerror(c.error));
        TempDir temp;
        TempDir project;
        const std::string parent = canonical(temp.path());
        const std::string storage = parent + "/storage";
        temp.write("storage/a.lua", "1");
        temp.write(".storage.unpacking-Ab3dE9/a.lua", "2"); // a replace-whole killed before its commit
        writeRecord(project, storage);
        writeProject(project, "release_print('started')");

        const std::string failed = project.file("failed");
        const ChildRun first =
            runProgram(project, 2, failingCall(parent.substr(parent.rfind('/')), c.call, c.error, failed));
        ASSERT_TRUE(fs::exists(failed)) << first.output;
        EXPECT_EQ(first.exitCode(), 0) << first.output;
        EXPECT_NE(first.output.find("[LUA-print] started"), std::string::npos) << first.output;
        EXPECT_EQ(first.output.find("waiting for an update beside"), std::string::npos) << first.output;
        EXPECT_EQ(first.output.find(std::strerror(EINTR)), std::string::npos) << first.output;
        if (c.clearedAtOnce) {
            EXPECT_NE(first.output.find("-----Updater: removed " + parent +
                                        "/.storage.unpacking-Ab3dE9, left by an earlier update"),
                      std::string::npos)
                << first.output;
            EXPECT_EQ(first.output.find("-----Updater: cannot"), std::string::npos) << first.output;
        } else {
            EXPECT_NE(first.output.find("-----Updater: cannot lock " + parent + " to mend what an update of " +
                                        storage + " left: " + std::strerror(c.error) + "----"),
                      std::string::npos)
                << first.output;
            EXPECT_TRUE(fs::exists(project.file(files::kStorageRecordFileName))) << "kept for the next start";
            const ChildRun next = runProgram(project, 2);
            EXPECT_EQ(next.exitCode(), 0) << next.output;
            EXPECT_EQ(next.output.find("-----Updater: cannot"), std::string::npos) << next.output;
        }
        EXPECT_EQ(entryNamesIn(parent), (std::vector<std::string>{"storage"}));
        EXPECT_EQ(contentsOf(storage + "/a.lua"), "1");
        EXPECT_FALSE(fs::exists(project.file(files::kStorageRecordFileName)));
    }
}

// A merge whose every file moved in, whose journal's removal then fails
// once with EIO: the folder holds the new version whole, and c_update says
// "success", with a line for the journal.
TEST(UpdateFilesProgramTest, AMergeWhoseJournalCannotBeRemovedIsASuccess)
{
    PackageServer server;
    TempDir temp;
    TempDir project;
    const std::string storage = temp.file("storage");
    temp.write("storage/a.lua", "1");
    server.Serve("/package.zip", WriteZip(temp.file("made.zip"), {{"a.lua", "2"}, {"n/", ""}, {"n/b.lua", "2"}}));
    writeProject(project, updateScript(server.Url("/package.zip"), temp.file("package.zip"), storage, false,
                                       AtTheUpdatesEnd::Exit));

    const std::string failed = temp.file("failed");
    ChildProgram::Variables variables = failingCall("/journal", "unlink", EIO, failed);
    variables.push_back({"ORVANE_VIRTUAL_TIME", "0"}); // frames in real time: the update ends the program
    const ChildRun run = runProgram(project, 1200, variables);
    ASSERT_TRUE(fs::exists(failed)) << run.output;
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[LUA-print] event success success"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[LUA-print] event error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("/journal (" + std::string(std::strerror(EIO)) + "); every file moved in"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(contentsOf(storage + "/a.lua"), "2");
    EXPECT_EQ(contentsOf(storage + "/n/b.lua"), "2");
}

// A start that undid a merge cut short, and then cannot remove its journal
// (EIO): it says that the folder holds its old version whole and that the
// journal stays, never that scripts may read files of two versions; the
// folder stays in the record, and the next start clears it.
TEST(UpdateFilesProgramTest, AStartThatCannotRemoveAMendedMergesJournalSaysWhatTheFolderHolds)
{
    TempDir temp;
    TempDir project;
    const std::string storage = temp.file("storage");
    const std::string record = project.file(files::kStorageRecordFileName);
    for (const char* name : {"a.lua", "b.lua", "v"}) {
        temp.write(std::string("storage/") + name, "1");
        temp.write(std::string("incoming/") + name, "2");
    }
    ASSERT_TRUE(mergeKilledHalfWay(temp, storage, record));
    writeProject(project, "release_print('started')");

    const std::string failed = project.file("failed");
    const ChildRun first = runProgram(project, 2, failingCall("/journal", "unlink", EIO, failed));
    ASSERT_TRUE(fs::exists(failed)) << first.output;
    EXPECT_EQ(first.exitCode(), 0) << first.output;
    const std::regex said("-----Updater: undid the merge cut short in (" + canonical(temp.path()) +
                          "/\\.storage\\.merging-[A-Za-z0-9]{6}); " + canonical(storage) +
                          " holds its old version whole, but its journal stays for a later start: cannot remove "
                          "\\1/journal: " + std::strerror(EIO) + "----");
    EXPECT_TRUE(std::regex_search(first.output, said)) << first.output;
    EXPECT_EQ(first.output.find("two versions"), std::string::npos) << first.output;
    EXPECT_EQ(contentsOf(storage + "/a.lua"), "1");
    EXPECT_TRUE(fs::exists(record)) << "kept for the next start";

    const ChildRun next = runProgram(project, 2);
    EXPECT_EQ(next.exitCode(), 0) << next.output;
    EXPECT_EQ(next.output.find("-----Updater: cannot"), std::string::npos) << next.output;
    EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{"storage"})) << next.output;
    EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"a.lua", "b.lua", "v"}));
    for (const char* name : {"a.lua", "b.lua", "v"})
        EXPECT_EQ(contentsOf(storage + "/" + name), "1") << name;
    EXPECT_FALSE(fs::exists(record));
}

// A call of an update or of a start's undo cut short by a signal (EINTR) is
// asked again, and the update or the undo goes on as without it: the
// staged entry's open, the undo's removal of a file the cut merge had
// moved in.
TEST(UpdateFilesProgramTest, AnInterruptedCallOfAnUpdateOrAnUndoIsAskedAgain)
{
    {
        SCOPED_TRACE("the staged entry's open");
        PackageServer server;
        TempDir temp;
        TempDir made;
        TempDir project;
        const std::string storage = temp.file("storage");
        temp.write("storage/a.lua", "1");
        server.Serve("/package.zip", WriteZip(made.file("made.zip"), {{"staged-entry.lua", "2"}, {"a.lua", "2"}}));
        writeProject(project, updateScript(server.Url("/package.zip"), temp.file("package.zip"), storage, false,
                                           AtTheUpdatesEnd::Exit));
        const std::string failed = made.file("failed");
        ChildProgram::Variables variables = failingCall("staged-entry.lua", "open", EINTR, failed);
        variables.push_back({"ORVANE_VIRTUAL_TIME", "0"}); // frames in real time: the update ends the program
        const ChildRun run = runProgram(project, 1200, variables);
        ASSERT_TRUE(fs::exists(failed)) << run.output;
        EXPECT_EQ(run.exitCode(), 0) << run.output;
        EXPECT_NE(run.output.find("[LUA-print] event success success"), std::string::npos) << run.output;
        EXPECT_EQ(contentsOf(storage + "/staged-entry.lua"), "2");
        EXPECT_EQ(contentsOf(storage + "/a.lua"), "2");
    }
    {
        SCOPED_TRACE("the undo's removal");
        TempDir temp;
        TempDir project;
        const std::string storage = temp.file("storage");
        const std::string record = project.file(files::kStorageRecordFileName);
        temp.write("storage/v", "1");
        temp.write("incoming/moved-in-by-the-cut-merge.lua", "2");
        temp.write("incoming/v", "2");
        ASSERT_TRUE(mergeKilledHalfWay(temp, storage, record));
        ASSERT_TRUE(fs::exists(storage + "/moved-in-by-the-cut-merge.lua")) << "the new file moved in first";
        writeProject(project, "release_print('started')");

        const std::string failed = project.file("failed");
        const ChildRun run =
            runProgram(project, 2, failingCall("moved-in-by-the-cut-merge.lua", "unlink", EINTR, failed));
        ASSERT_TRUE(fs::exists(failed)) << run.output;
        EXPECT_EQ(run.exitCode(), 0) << run.output;
        EXPECT_NE(run.output.find("-----Updater: undid the merge cut short in "), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("-----Updater: cannot"), std::string::npos) << run.output;
        EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"v"}));
        EXPECT_EQ(contentsOf(storage + "/v"), "1");
        EXPECT_FALSE(fs::exists(record));
    }
}

// An update that puts a new folder in the storage folder's place, and then
// cannot remove the old one (every removal of a file in it fails with
// EIO): the update is a success, said with a line naming the old folder
// left and why; the next start removes it without a failure.
TEST(UpdateFilesProgramTest, AReplacingUpdateThatCannotRemoveTheOldFolderSaysSoAndTheNextStartRemovesIt)
{
    PackageServer server;
    TempDir temp;
    TempDir made;
    TempDir project;
    const std::string storage = temp.file("storage");
    temp.write("storage/only-in-the-old-version.lua", "1");
    server.Serve("/package.zip", WriteZip(made.file("made.zip"), {{"a.lua", "2"}}));
    writeProject(project, updateScript(server.Url("/package.zip"), made.file("package.zip"), storage, true,
                                       AtTheUpdatesEnd::Exit));
    const std::string failed = made.file("failed");
    ChildProgram::Variables variables =
        failingCall("/only-in-the-old-version.lua", "unlink", EIO, failed, "1+");
    variables.push_back({"ORVANE_VIRTUAL_TIME", "0"}); // frames in real time: the update ends the program
    const ChildRun run = runProgram(project, 1200, variables);
    ASSERT_TRUE(fs::exists(failed)) << run.output;
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[LUA-print] event success success"), std::string::npos) << run.output;
    const std::regex said("-----Updater: put the new version of " + canonical(storage) +
                          " in place, but cannot remove the old one in " + canonical(temp.path()) +
                          "/\\.storage\\.(unpacking|aside)-[A-Za-z0-9]{6} \\(" + std::strerror(EIO) +
                          "\\); a later start removes it----");
    EXPECT_TRUE(std::regex_search(run.output, said)) << run.output;
    EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"a.lua"}));

    writeProject(project, "release_print('started')");
    const ChildRun next = runProgram(project, 2);
    EXPECT_EQ(next.exitCode(), 0) << next.output;
    EXPECT_NE(next.output.find(", left by an earlier update----"), std::string::npos) << next.output;
    EXPECT_EQ(next.output.find("-----Updater: cannot"), std::string::npos) << next.output;
    EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{"storage"})) << next.output;
    EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"a.lua"}));
}

// A package file the update made, and then could not use (its look after
// the open fails with EIO): the update ends in error "0", and no package,
// not even an empty one, is left.
TEST(UpdateFilesProgramTest, APackageTheUpdateCannotUseIsNotLeftBehind)
{
    PackageServer server;
    TempDir temp;
    TempDir project;
    const std::string package = temp.file("package.zip");
    server.Serve("/package.zip", WriteZip(temp.file("made.zip"), {{"a.lua", "2"}}));
    writeProject(project, updateScript(server.Url("/package.zip"), package, temp.file("storage"), false,
                                       AtTheUpdatesEnd::Exit));
    const std::string failed = temp.file("failed");
    ChildProgram::Variables variables = failingCall("/package.zip", "fstat", EIO, failed);
    variables.push_back({"ORVANE_VIRTUAL_TIME", "0"}); // frames in real time: the update ends the program
    const ChildRun run = runProgram(project, 1200, variables);
    ASSERT_TRUE(fs::exists(failed)) << run.output;
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[LUA-print] event error 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-----Updater: cannot create the package file " + package + ": " +
                              std::strerror(EIO) + "----"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(server.RequestCount("/package.zip"), 0u);
}

// The program's own writes (a script's cc.FileUtils:writeToFile, an
// update's record and package note) clear what killed writers of their own
// files left, and never a player's file named like a temporary: the
// player's notes beside the written file and the save in the project
// folder stay whole.
TEST(UpdateFilesProgramTest, APlayersFilesNamedLikeTemporariesOutliveTheProgramsWrites)
{
    PackageServer server;
    TempDir temp;
    TempDir project;
    const pid_t ended = ::fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended);
    const std::string storage = temp.file("storage");
    temp.write("storage/a.lua", "1");
    const std::string notes = temp.write("saves/notes.txt.tmp-" + dead + "-1", "the player's notes");
    const std::string save = project.write("mysave.dat.tmp-" + dead + "-1", "the player's save");
    const std::string ownSettingsLeft = temp.write("saves/.settings.plist.tmp-" + dead + "-0", "cut");
    const std::string ownRecordLeft =
        project.write(std::string(".") + files::kStorageRecordFileName + ".tmp-" + dead + "-0", "cut");
    server.Serve("/package.zip", WriteZip(temp.file("made.zip"), {{"a.lua", "2"}}));
    writeProject(project, "assert(cc.FileUtils:getInstance():writeToFile({volume = '3'}, '" +
                              temp.file("saves/settings.plist") + "'))\n" +
                              updateScript(server.Url("/package.zip"), temp.file("package.zip"), storage, false,
                                           AtTheUpdatesEnd::Exit));
    ChildProgram::Variables variables = {{"ORVANE_VIRTUAL_TIME", "0"}};
    const ChildRun run = runProgram(project, 1200, variables);
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[LUA-print] event success success"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(temp.file("saves/settings.plist")));
    EXPECT_EQ(contentsOf(notes), "the player's notes");
    EXPECT_EQ(contentsOf(save), "the player's save");
    EXPECT_FALSE(fs::exists(ownSettingsLeft)) << run.output;
    EXPECT_FALSE(fs::exists(ownRecordLeft)) << run.output;
}

// Either assets manager killed while it downloads (the version file or an
// asset, the storage folder's lock held): the next start clears its lock
// file and the record, and keeps nothing of the killed update's in the
// storage folder.
TEST(UpdateFilesProgramTest, AnAssetsManagerKilledWhileDownloadingLeavesNothingTheNextStartKeeps)
{
    struct Case {
        const char* name;
        std::string script; // `STORAGE` is the storage folder, `URL` the server
    };
    PackageServer server;
    server.Stall("/version", 100);
    server.Stall("/asset.lua", 100);
    server.Serve("/project.manifest", "{\"packageUrl\":\"" + server.Url("/") +
                                          "\",\"remoteManifestUrl\":\"" + server.Url("/project.manifest") +
                                          "\",\"version\":\"2\",\"assets\":{\"asset.lua\":{}}}");
    const Case cases[] = {
        {"cc.AssetsManager", "am = cc.AssetsManager:new('" + server.Url("/package.zip") + "', '" +
                                 server.Url("/version") + "', STORAGE) am:retain() am:update()"},
        {"cc.AssetsManagerEx", "am = cc.AssetsManagerEx:create(MANIFEST, STORAGE) am:retain() am:update()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir project;
        const std::string storage = temp.file("storage");
        temp.write("storage/a.lua", "1");
        const std::string manifest =
            temp.write("local.manifest", "{\"packageUrl\":\"" + server.Url("/") + "\",\"remoteManifestUrl\":\"" +
                                             server.Url("/project.manifest") + "\",\"version\":\"1\",\"assets\":{}}");
        writeProject(project, "STORAGE, MANIFEST = '" + storage + "', '" + manifest + "'\n" + c.script);
        const size_t versionAsks = server.RequestCount("/version");
        const size_t assetAsks = server.RequestCount("/asset.lua");
        {
            ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()},
                                 [] {
                                     ChildProgram::Variables variables = kHeadless;
                                     variables.push_back({"ORVANE_VIRTUAL_TIME", "0"});
                                     variables.push_back({"ORVANE_FRAMES", "100000"});
                                     return variables;
                                 }(),
                                 {"DISPLAY", "WAYLAND_DISPLAY"});
            const bool asked = waitUntil(
                [&] {
                    return server.RequestCount("/version") > versionAsks || server.RequestCount("/asset.lua") > assetAsks;
                },
                std::chrono::seconds(60));
            ASSERT_TRUE(asked) << "the download began";
            ASSERT_TRUE(fs::exists(temp.file(".storage.update-lock"))) << "the lock is held";
            ::kill(program.pid(), SIGKILL);
            program.finish(std::chrono::seconds(60));
        }
        writeProject(project, "release_print('started')");
        const ChildRun next = runProgram(project, 2);
        EXPECT_EQ(next.exitCode(), 0) << next.output;
        EXPECT_EQ(next.output.find("-----Updater: cannot"), std::string::npos) << next.output;
        EXPECT_FALSE(fs::exists(temp.file(".storage.update-lock"))) << next.output;
        EXPECT_FALSE(fs::exists(project.file(files::kStorageRecordFileName))) << next.output;
        EXPECT_EQ(entryNamesIn(storage), (std::vector<std::string>{"a.lua"})) << next.output;
    }
    server.Release();
}

// The program ended (as a player ends it) while an update's package is
// half-way down, the server holding back the rest: the download stops with
// the line a cancelled update logs, never as a failed transfer, and leaves
// no package behind.
TEST(UpdateFilesProgramTest, AProgramEndedMidDownloadSaysTheUpdateWasCancelled)
{
    PackageServer server;
    server.Stall("/package.zip", 100);
    TempDir temp;
    TempDir project;
    const std::string package = temp.file("package.zip");
    writeProject(project, updateScript(server.Url("/package.zip"), package, temp.file("storage"), false,
                                       AtTheUpdatesEnd::GoOn));
    ChildRun run;
    {
        ChildProgram::Variables variables = kHeadless;
        variables.push_back({"ORVANE_VIRTUAL_TIME", "0"});
        variables.push_back({"ORVANE_FRAMES", "100000"});
        ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()}, variables, {"DISPLAY", "WAYLAND_DISPLAY"});
        // The first byte of the package arrived: 1 of 100.
        ASSERT_TRUE(program.readUntil("[LUA-print] event progress 1\n", std::chrono::seconds(60)))
            << program.run().output;
        program.interrupt();
        run = program.finish(std::chrono::seconds(60));
    }
    server.Release();
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("-----Updater: download stopped: the update was cancelled----"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("transfer failed"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(package));
}
