// The private folder and the installer's start, with the launcher killed
// between their steps: a real child process, real files in a temp folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LauncherFixture.h"
#include "launcher/InstallerFiles.h"
#include "support/TestChild.h"

using namespace launcher_test;

namespace {

enum class KilledAfter { InstallerMade, Recorded, Released };

// Runs the launcher's steps in a child process that is killed after the
// given one; gives the private folder it made and the installer's process.
void StartAndKill(const std::string& root, const std::string& installer, KilledAfter step, std::string* folder,
                  pid_t* installerPid)
{
    int report[2];
    // Close-on-exec: the installer must not hold the test's end open.
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        ::close(report[0]);
        std::string made;
        CHeldInstaller held;
        if (!CreatePrivateFolder(root, &made))
            ::_exit(1);
        const std::string path = made + "OrvaneAutoUpdate.exe";
        WriteFile(path, installer);
        if (HoldInstaller(path, {"/sp-", "/silent"}, &held) != 0)
            ::_exit(2);
        if (step != KilledAfter::InstallerMade && !RecordInstallerProcess(made, held.pid))
            ::_exit(3);
        if (step == KilledAfter::Released && ReleaseInstaller(&held) != 0)
            ::_exit(4);
        const std::string line = std::to_string(held.pid) + " " + made;
        if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(5);
        ::raise(SIGKILL);  // nothing of the launcher's own is cleaned up
    }
    ::close(report[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(launcher, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the launcher's steps failed: " << status;
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    *installerPid = static_cast<pid_t>(std::stol(line.substr(0, space)));
    *folder = line.substr(space + 1);
}

// Killed at any step of the installer's start, the launcher leaves either
// no installer running or one whose folder the next start keeps: the record
// is written before the installer can run.
TEST(InstallerStartTest, ALauncherKilledAtAnyStepNeverLeavesARunningInstallerToAFolderThatIsRemoved)
{
    const struct {
        const char* name;
        KilledAfter step;
        bool installerRuns;
    } cases[] = {
        {"killed once the installer's process is made", KilledAfter::InstallerMade, false},
        {"killed once the process is recorded", KilledAfter::Recorded, false},
        {"killed once the installer runs", KilledAfter::Released, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        TempFolder records;
        const std::string record = records.Path() + "/installer";
        ASSERT_EQ(::setenv("WENDREL_TEST_RECORD", record.c_str(), 1), 0);
        std::string folder;
        pid_t installer = -1;
        StartAndKill(root.Path() + "/", MakeWaitingInstaller(2000), c.step, &folder, &installer);
        ASSERT_GT(installer, 0);
        // The installer's process has either run the installer or left.
        ASSERT_TRUE(waitUntil([&] { return FileExists(record + ".started") || ProcessEnded(installer); }));

        RemoveFinishedFolders(root.Path() + "/");  // the next start

        const bool runs = FileExists(record + ".started") && !ProcessEnded(installer);
        EXPECT_EQ(runs, c.installerRuns);
        EXPECT_EQ(FileExists(folder + "OrvaneAutoUpdate.exe"), runs) << "a folder is kept exactly while its installer runs";
        WriteFile(record + ".release", "");
        EXPECT_TRUE(waitUntil([&] { return ProcessEnded(installer); }));
        RemoveFinishedFolders(root.Path() + "/");
        EXPECT_TRUE(root.List().empty());
        ::unsetenv("WENDREL_TEST_RECORD");
    }
}

// The state /proc shows of a process (its first thread's); 0 when none.
char StateOf(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() ? stat[nameEnd + 2] : 0;
}

// A process's first thread may end before its others (a program's main
// thread before its workers, or, in a forked process under
// ThreadSanitizer, before the sanitizer's own thread): /proc then shows it
// as a zombie, yet it runs, and holds what it has open, until its last
// thread ended. The next start keeps the folder of such an installer, a
// launch sees it running, and the folder goes once the last thread ended.
TEST(InstallerStartTest, AnInstallerRunsUntilItsLastThreadEnds)
{
    if (test_child::inChild()) {
        // The installer: a second thread that ends the process once released,
        // and a first thread that ends at once.
        ::alarm(60);
        static const std::string release = test_child::value("release");
        std::thread([] {
            while (!FileExists(release))
                ::usleep(5000);
            ::_exit(0);
        }).detach();
        ::syscall(SYS_exit, 0);
    }
    TempFolder root;
    TempFolder records;
    std::string folder;
    ASSERT_TRUE(CreatePrivateFolder(root.Path() + "/", &folder));
    WriteFile(folder + "OrvaneAutoUpdate.exe", MakeWaitingInstaller(2000));
    const std::string release = records.Path() + "/release";
    const pid_t installer = test_child::start({{"release", release}});
    ASSERT_GT(installer, 0);
    ASSERT_TRUE(RecordInstallerProcess(folder, installer));
    ASSERT_TRUE(waitUntil([&] { return StateOf(installer) == 'Z'; })) << "its first thread ends";

    EXPECT_FALSE(ProcessEnded(installer));
    RemoveFinishedFolders(root.Path() + "/");  // the next start
    EXPECT_TRUE(FileExists(folder + "OrvaneAutoUpdate.exe")) << "a folder is kept exactly while its installer runs";
    EXPECT_EQ(LookForEarlierInstaller(root.Path() + "/"), EarlierInstaller::Runs);

    WriteFile(release, "");
    EXPECT_TRUE(waitUntil([&] { return ProcessEnded(installer); }));
    EXPECT_EQ(LookForEarlierInstaller(root.Path() + "/"), EarlierInstaller::None);
    RemoveFinishedFolders(root.Path() + "/");  // ended, not yet reaped
    EXPECT_TRUE(root.List().empty());
    int status = 0;
    ASSERT_EQ(::waitpid(installer, &status, 0), installer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A folder is made with its lock file already in and held; an empty one is
// what a run killed before that leaves, and any later start removes it.
TEST(InstallerStartTest, APrivateFolderHoldsItsLockFromItsFirstEntryAndAnEmptyOneIsRemoved)
{
    TempFolder root;
    std::string live;
    ASSERT_TRUE(CreatePrivateFolder(root.Path() + "/", &live));
    ASSERT_EQ(::mkdir((root.Path() + "/Wendrel-Empty1").c_str(), 0700), 0);
    const std::string liveName = live.substr(root.Path().size() + 1, live.size() - root.Path().size() - 2);
    std::vector<std::string> before{liveName, liveName + "/wendrel.lock", "Wendrel-Empty1"};
    std::sort(before.begin(), before.end());
    EXPECT_EQ(root.List(), before);

    RemoveFinishedFolders(root.Path() + "/");

    EXPECT_EQ(root.List(), (std::vector<std::string>{liveName, liveName + "/wendrel.lock"}));
    RemovePrivateFolder(live);
}

// A private folder goes with what it holds; a link in it, or one planted at
// its path, is removed and never followed.
TEST(InstallerStartTest, RemovingAPrivateFolderNeverFollowsALink)
{
    TempFolder root;
    const std::string outside = root.Path() + "/outside";
    const std::string folder = root.Path() + "/Wendrel-Linked";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/keep", "keep");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    RemovePrivateFolder(folder + "/");
    ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0);
    RemovePrivateFolder(folder + "/");
    EXPECT_EQ(root.List(), (std::vector<std::string>{"outside", "outside/keep"}));
}

// An installer record is taken only as the launcher writes it: the process
// id and its start time, or the id alone as earlier launchers wrote it.
TEST(InstallerRecordTest, IsTakenOnlyAsTheLauncherWritesIt)
{
    struct Case
    {
        const char* text;
        bool taken;
        pid_t pid;
        unsigned long long startTime;
    };
    const Case cases[] = {
        {"4242 981234\n", true, 4242, 981234},
        {"4242 981234", true, 4242, 981234},
        {"4242\n", true, 4242, 0},
        {"4194304 1\n", true, 4194304, 1},
        {"4194305 1\n", false, 0, 0},   // beyond the largest id Linux hands out
        {"4242 0981234\n", false, 0, 0}, // no leading zero
        {"4242 0\n", false, 0, 0},
        {"4242  981234\n", false, 0, 0},
        {"4242 981234 7\n", false, 0, 0},
        {"4242 \n", false, 0, 0},
        {"4242 12345678901234567890\n", false, 0, 0}, // more digits than a start time has
        {"4242 1234567890123456789\n", true, 4242, 1234567890123456789ull},
        {" 4242 1\n", false, 0, 0},
        {"\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        pid_t pid = 0;
        unsigned long long startTime = 0;
        EXPECT_EQ(ParseInstallerRecord(c.text, &pid, &startTime), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(pid, c.pid) << c.text;
            EXPECT_EQ(startTime, c.startTime) << c.text;
        }
    }
}

// The start time of a process, as /proc/<pid>/stat gives it.
unsigned long long StartTimeOf(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')') + 2;
    for (int field = 0; field < 19; ++field)
        at = stat.find(' ', at + 1);
    return std::stoull(stat.substr(at + 1));
}

// A process id is handed out again once its process has ended: a record
// whose id now names a process started at another time is an ended
// installer's, and its folder goes; the record of a live installer (the id
// and its start time) keeps its folder, as does one of an older launcher
// (the id alone).
TEST(InstallerRecordTest, AnIdGivenToAnotherProcessIsNotTakenForTheInstaller)
{
    TempFolder tmp;
    const std::string root = tmp.Path() + "/";
    const pid_t self = ::getpid();
    const unsigned long long started = StartTimeOf(self);
    ASSERT_GT(started, 0u);
    struct Case
    {
        const char* folder;
        std::string record;
        bool runs;
    };
    const Case cases[] = {
        {"Wendrel-Reused", std::to_string(self) + " " + std::to_string(started + 1) + "\n", false},
        {"Wendrel-Living", std::to_string(self) + " " + std::to_string(started) + "\n", true},
        {"Wendrel-OldRec", std::to_string(self) + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = root + c.folder;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFile(folder + "/installer.pid", c.record);
        EXPECT_EQ(LookForEarlierInstaller(root), c.runs ? EarlierInstaller::Runs : EarlierInstaller::None);
        RemoveFinishedFolders(root);
        EXPECT_EQ(FileExists(folder), c.runs);
        RemovePrivateFolder(folder + "/");
    }
}

// A record the launcher never writes (empty, garbled, a folder, a link, a
// FIFO or a socket in its place) in a folder no live run owns is no
// installer of ours: the next start removes that folder, saying so in one
// line, instead of keeping it for ever. The folder of a live run keeps
// whatever it holds.
TEST(InstallerRecordTest, AFolderWithARecordTheLauncherNeverWritesIsRemovedWithOneLine)
{
    TempFolder tmp;
    const std::string root = tmp.Path() + "/";
    for (const std::string record : {"", "garbage\n", "<folder>", "<link>", "<fifo>", "<socket>"}) {
        SCOPED_TRACE("record: " + record);
        const std::string folder = root + "Wendrel-Junk01/";
        const std::string path = folder + "installer.pid";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFile(folder + "OrvaneAutoUpdate.exe", "installer");
        if (record == "<folder>") {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else if (record == "<link>") {
            ASSERT_EQ(::symlink("OrvaneAutoUpdate.exe", path.c_str()), 0);
        } else if (record == "<fifo>") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (record == "<socket>") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof(address.sun_path));
            std::copy(path.begin(), path.end(), address.sun_path);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else {
            WriteFile(path, record);
        }
        EXPECT_EQ(LookForEarlierInstaller(root), EarlierInstaller::None);
        ::testing::internal::CaptureStderr();
        RemoveFinishedFolders(root);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "-----Wendrel: removing " + folder + ", whose installer.pid is not a record this launcher wrote----\n");
        EXPECT_TRUE(tmp.List().empty());
    }

    // Named like one, but not as the launcher names its folders: the player's.
    for (const char* name : {"Wendrel-my.bak", "Wendrel-ab cd", "Wendrel-Backup2"}) {
        SCOPED_TRACE(name);
        const std::string folder = root + name + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFile(folder + "installer.pid", "garbage\n");
        RemoveFinishedFolders(root);
        EXPECT_TRUE(FileExists(folder + "installer.pid"));
        RemovePrivateFolder(folder);
    }

    std::string live;
    ASSERT_TRUE(CreatePrivateFolder(root, &live));
    WriteFile(live + "installer.pid", "garbage\n");
    ::testing::internal::CaptureStderr();
    RemoveFinishedFolders(root);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(FileExists(live + "installer.pid")) << "a live run's folder stays";
    RemovePrivateFolder(live);
}

// A launch notes its private folder where every launch of the user looks,
// so a look from another temporary folder finds its installer. A start
// removes an ended installer's folder with its note, and notes that lead
// nowhere: to a folder no longer there, or to no private folder.
TEST(InstallerRecordTest, NotesLeadEveryLookToTheFoldersOfAnyTemporaryFolder)
{
    TempFolder first;
    TempFolder other;
    TempFolder notes;
    const std::string root = first.Path() + "/";
    const std::string otherRoot = other.Path() + "/";
    const std::string notesFolder = notes.Path() + "/";
    const unsigned long long started = StartTimeOf(::getpid());
    const std::string self = std::to_string(::getpid()) + " ";
    struct Case {
        const char* name;
        std::string record;  // in the noted folder; "<gone>" for no folder
        std::string noted;   // the note's text; "" for the folder's path
        EarlierInstaller look;
        bool folderStays;
        bool noteStays;
    };
    const Case cases[] = {
        {"an installer that runs", self + std::to_string(started) + "\n", "", EarlierInstaller::Runs, true, true},
        {"an installer that ended", self + std::to_string(started + 1) + "\n", "", EarlierInstaller::None, false,
         false},
        {"a folder no longer there", "<gone>", "", EarlierInstaller::None, false, false},
        {"no private folder's path", "", other.Path() + "/", EarlierInstaller::None, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "Wendrel-Noted1/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFile(folder + "installer.pid", c.record);
        std::string why;
        if (c.noted.empty()) {
            ASSERT_TRUE(NotePrivateFolder(notesFolder, folder, &why)) << why;
        } else {
            ASSERT_EQ(::symlink(c.noted.c_str(), (notesFolder + "folder-Other1").c_str()), 0);
        }
        if (c.record == "<gone>")
            std::filesystem::remove_all(folder); // as by a launcher killed before it removed its note
        ASSERT_EQ(notes.List().size(), 1u);

        EXPECT_EQ(LookForEarlierInstaller(otherRoot), EarlierInstaller::None) << "without the notes";
        EXPECT_EQ(LookForEarlierInstaller(otherRoot, notesFolder), c.look);
        ::testing::internal::CaptureStderr();
        RemoveFinishedFolders(otherRoot, notesFolder);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

        EXPECT_EQ(FileExists(folder), c.folderStays);
        EXPECT_EQ(notes.List().size(), c.noteStays ? 1u : 0u);
        EXPECT_TRUE(other.List().empty());
        RemovePrivateFolder(folder);
        EXPECT_TRUE(notes.List().empty()) << "a folder's removal takes its note with it";
        for (const std::string& note : notes.List())
            ::unlink((notesFolder + note).c_str());
    }
}

// What the launcher writes is what it takes back, with this process's start time.
TEST(InstallerRecordTest, TheRecordNamesTheProcessAndItsStart)
{
    TempFolder tmp;
    const std::string folder = tmp.Path() + "/";
    ASSERT_TRUE(RecordInstallerProcess(folder, ::getpid()));
    pid_t pid = 0;
    unsigned long long startTime = 0;
    ASSERT_TRUE(ParseInstallerRecord(ReadFile(folder + "installer.pid"), &pid, &startTime));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(startTime, StartTimeOf(::getpid()));
}

}  // namespace
