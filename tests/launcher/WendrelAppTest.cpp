// The launcher program: the command-line rule in-process, and the real binary
// end to end against a loopback server with a stub installer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "LauncherFixture.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelApp.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackHttpServer.h"
#include "support/SilentNameServer.h"
#include "support/SmallDisk.h"
#include "support/TestCertificate.h"

extern char** environ;

using namespace launcher_test;

namespace {

class RecordingCmdInfo : public CAutoCmdInfo {
public:
    void ParseParam(const char* param, bool flag, bool last) override
    {
        CAutoCmdInfo::ParseParam(param, flag, last);
        flags.push_back(flag);
        lasts.push_back(last);
    }
    std::vector<bool> flags;
    std::vector<bool> lasts;
};

TEST(CommandLineTest, EachParameterLosesOneLeadingHyphenOrSlash)
{
    const char* argv[] = {"Wendrel", "-a", "/b", "--c", "//d", "e", "", "/http://h/f", "-"};
    RecordingCmdInfo info;
    ParseCommandLine(9, argv, info);
    EXPECT_EQ(info.m_params, (std::vector<std::string>{"a", "b", "-c", "/d", "e", "", "http://h/f", ""}));
    EXPECT_EQ(info.flags, (std::vector<bool>{true, true, true, true, false, false, true, true}));
    EXPECT_EQ(info.lasts, (std::vector<bool>{false, false, false, false, false, false, false, true}));
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { m_record = m_out.Path() + "/argv.txt"; }

    std::vector<std::string> Environment()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("WENDREL_", 0) != 0 &&
                entry.rfind("SSL_CERT_FILE=", 0) != 0 && entry.rfind("CURL_CA_BUNDLE=", 0) != 0 &&
                entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("XDG_CACHE_HOME=", 0) != 0 &&
                entry.rfind("HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.insert(env.end(), m_extraEnvironment.begin(), m_extraEnvironment.end());
        env.push_back("TMPDIR=" + m_tmp.Path());
        env.push_back("HOME=" + m_home.Path()); // the start lock is in its .cache
        if (m_withRuntimeFolder)
            env.push_back("XDG_RUNTIME_DIR=" + m_runtime.Path());
        env.push_back("WENDREL_STALL_TIMEOUT=" + std::to_string(m_stallSeconds));
        env.push_back("WENDREL_CONNECT_TIMEOUT=5");
        env.push_back("WENDREL_TEST_RECORD=" + m_record);
        env.push_back("no_proxy=127.0.0.1");
        return env;
    }

    // Runs the launcher with standard input from /dev/null (no tty), every
    // signal as a shell leaves it (this process may ignore SIGXFSZ meanwhile).
    ProgramRun Run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {})
    {
        const pid_t pid = Spawn(args, "");
        ProgramRun run;
        if (pid < 0)
            return run;
        if (whileRunning)
            whileRunning(pid);
        return Finish(pid, "");
    }

    // Starts the launcher as Run does; its output goes to "<name>stdout" and
    // "<name>stderr", so that several may run at once. -1 when it cannot start.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& name)
    {
        std::vector<std::string> env = Environment();
        std::vector<std::string> argv = m_launchThrough;
        argv.push_back(WENDREL_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> out;
            for (std::string& s : strings)
                out.push_back(&s[0]);
            out.push_back(nullptr);
            return out;
        };
        std::vector<char*> argvPointers = pointers(argv);
        std::vector<char*> envPointers = pointers(env);
        const std::string outPath = m_out.Path() + "/" + name + "stdout";
        const std::string errPath = m_out.Path() + "/" + name + "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        int error = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0);
        return error == 0 ? pid : -1;
    }

    // Waits for a launcher that Spawn started and reads what it wrote.
    ProgramRun Finish(pid_t pid, const std::string& name)
    {
        ProgramRun run;
        int status = 0;
        // A launcher that never ends is killed, so the test fails instead of hanging.
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the launcher did not end";
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(m_out.Path() + "/" + name + "stdout");
        run.err = ReadFile(m_out.Path() + "/" + name + "stderr");
        return run;
    }

    std::vector<std::string> InstallerArgv()
    {
        EXPECT_TRUE(waitUntil([this] { return FileExists(m_record); }));  // the installer outlives the launcher
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // One installer runs at a time: a launch that follows a successful one
    // waits until that one's installer has ended.
    void WaitForInstallersToEnd()
    {
        for (const std::string& entry : m_tmp.List()) {
            const size_t slash = entry.find('/');
            if (slash == std::string::npos || entry.substr(slash + 1) != "installer.pid")
                continue;
            const int pid = std::atoi(ReadFile(m_tmp.Path() + "/" + entry).c_str());
            EXPECT_TRUE(waitUntil([pid] { return ProcessEnded(pid); })) << entry;
        }
    }

    bool AnyInstallerFile()
    {
        for (const std::string& entry : m_tmp.List()) {
            if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".exe") == 0)
                return true;
        }
        return false;
    }

    // Runs the launcher on a pseudo-terminal (standard input, output and
    // error), answering every "[OK/Cancel] " prompt with Enter; returns all it wrote.
    ProgramRun RunOnTerminal(const std::vector<std::string>& args)
    {
        ProgramRun run;
        std::vector<std::string> env = Environment();
        std::vector<std::string> argv{WENDREL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return run;
        }
        if (pid == 0) {
            std::vector<char*> argvPointers, envPointers;
            for (std::string& a : argv)
                argvPointers.push_back(&a[0]);
            argvPointers.push_back(nullptr);
            for (std::string& e : env)
                envPointers.push_back(&e[0]);
            envPointers.push_back(nullptr);
            execve(argvPointers[0], argvPointers.data(), envPointers.data());
            _exit(127);
        }
        size_t answered = 0;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break; // the launcher closed the terminal
                run.out.append(buffer, static_cast<size_t>(n));
            }
            const size_t prompt = run.out.find("[OK/Cancel] ", answered);
            if (prompt != std::string::npos) {
                answered = prompt + 1;
                EXPECT_EQ(write(master, "\n", 1), 1);
            }
        }
        close(master);
        int status = 0;
        // The terminal's end comes as the launcher ends, not after: it is
        // given time to finish exiting; one that never ends is killed.
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the launcher did not end";
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    // Makes the next runs' `call` on the file whose path ends in `file` fail
    // with `error` at its `at`-th time, through the preloaded failing-call
    // module, which writes `report` once it has failed one.
    void FailFileCallInNextRuns(const std::string& file, const char* call, int at, int error, const std::string& report)
    {
        // Under AddressSanitizer the preloaded module comes before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        m_extraEnvironment = {"LD_PRELOAD=" ORVANE_FAILING_FILE_CALL_MODULE,
                              "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0",
                              "FAILING_FILE=" + file,
                              std::string("FAILING_CALL=") + call,
                              "FAILING_AT=" + std::to_string(at),
                              "FAILING_ERRNO=" + std::to_string(error),
                              "FAILING_REPORT=" + report};
    }

    TempFolder m_tmp;
    TempFolder m_runtime; // mode 0700, as a login makes it
    bool m_withRuntimeFolder = true; // XDG_RUNTIME_DIR names it, for the next runs
    TempFolder m_home;
    TempFolder m_out;
    LoopbackServer m_server;
    std::vector<std::string> m_extraEnvironment; // "NAME=value", for the next runs
    // A program that starts the launcher, with its arguments, for the next runs.
    std::vector<std::string> m_launchThrough;
    // Long enough that a busy machine never looks stalled; the tests of a
    // stall set 1 s.
    int m_stallSeconds = 30;
    std::string m_record;
};

// The bar lines a terminal run drew ("\r\033[K<line>"), in order.
std::vector<std::string> BarLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = output.find("\r\033[K", at)) != std::string::npos) {
        at += 4;
        size_t end = output.find_first_of("\r\n", at);
        lines.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return lines;
}

// The bytes a bar line says are there ("39.1 KiB / 58.6 KiB" -> 40038).
double ReceivedBytes(const std::string& line)
{
    static const std::regex size(R"(\] \S+ \S+ ([0-9.]+) (B|KiB|MiB))");
    std::smatch match;
    if (!std::regex_search(line, match, size))
        return -1;
    const double scale = match[2] == "B" ? 1 : match[2] == "KiB" ? 1024 : 1024 * 1024;
    return std::stod(match[1]) * scale;
}

TEST_F(ProgramTest, DownloadsAndStartsTheInstallerWithSilentArguments)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(200000));
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate", "ignored"});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<std::string> argv = InstallerArgv();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0].rfind(m_tmp.Path() + "/Wendrel-", 0), 0u);
    EXPECT_EQ(argv[0].substr(argv[0].size() - 21), "/OrvaneAutoUpdate.exe");
    EXPECT_EQ(argv[1], "/sp-");
    EXPECT_EQ(argv[2], "/silent");
    EXPECT_NE(run.out.find("下载文件成功 [OrvaneAutoUpdate]"), std::string::npos);
    EXPECT_NE(run.err.find("no sha256 digest"), std::string::npos);
    // The launcher ignores SIGXFSZ for itself only.
    const unsigned long long ignored = std::stoull(ReadFile(m_record + ".ignored"), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << "the installer starts with SIGXFSZ ignored";
}

TEST_F(ProgramTest, ResumesAfterAStallWithoutATerminal)
{
    m_stallSeconds = 1;
    const std::string body = MakeStubInstaller(60000);
    m_server.ServeStalledOnce("/OrvaneSetup.exe", body, 40000);
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[更新] \r\n是否尝试继续下载！\r\n\n-> OK\n"), std::string::npos) << run.out;
    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=40000-");
    EXPECT_EQ(InstallerArgv().size(), 3u);
}

// The first attempt is cut off, then the server's file changes: the resume
// asks under If-Range, gets the new file whole and never splices the two.
TEST_F(ProgramTest, AFileChangedBetweenAttemptsIsDownloadedWholeNeverSpliced)
{
    const std::string first = MakeStubInstaller(60000);
    const std::string changed = MakeStubInstaller(70000, "changed");
    for (bool withDigest : {false, true}) {
        SCOPED_TRACE(withDigest ? "with a digest" : "without a digest");
        LoopbackServer server;
        server.ServeVersions("/OrvaneSetup.exe", {{first, ETagOf(first), "", 40000}, {changed, ETagOf(changed)}});
        server.Start();
        WaitForInstallersToEnd();
        ::unlink(m_record.c_str());
        const std::string digest = withDigest ? "#sha256=" + Sha256Hex(changed) : "";

        ProgramRun run = Run({server.Url("/OrvaneSetup.exe") + digest, "OrvaneAutoUpdate"});

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].Header("Range"), "bytes=40000-");
        EXPECT_EQ(requests[1].Header("If-Range"), ETagOf(first));
        std::vector<std::string> argv = InstallerArgv();
        ASSERT_FALSE(argv.empty());
        EXPECT_TRUE(ReadFile(argv[0]) == changed) << "the installer holds " << ReadFile(argv[0]).size() << " bytes";
    }
}

TEST_F(ProgramTest, TamperedDownloadWithDigestNeverRuns)
{
    const std::string body = MakeStubInstaller(20000);
    m_server.ServeFile("/OrvaneSetup.exe", body + "echo tampered\n");
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe") + "#sha256=" + Sha256Hex(body), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    EXPECT_NE(run.out.find("校验文件失败 [OrvaneAutoUpdate]"), std::string::npos);
    EXPECT_FALSE(AnyInstallerFile());
    EXPECT_FALSE(FileExists(m_record));
    EXPECT_EQ(run.err.find("no sha256 digest"), std::string::npos);
}

TEST_F(ProgramTest, FewerThanTwoParametersEndSilentlyAndCreateNothing)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"http://127.0.0.1/x"}}) {
        ProgramRun run = Run(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(m_tmp.List().empty());
    }
}

// An address or a package name the launch cannot use is refused before
// anything is made or cleared: no folder of its own, no ~/.cache/Wendrel,
// and the folders of earlier runs (one whose installer ended) stay for a
// launch that goes on.
TEST_F(ProgramTest, AnInvalidAddressIsRefusedBeforeAnythingIsMadeOrCleared)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string earlier = m_tmp.Path() + "/Wendrel-Earlr1";
    ASSERT_EQ(mkdir(earlier.c_str(), 0700), 0);
    // The record of an installer that has ended.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    WriteFile(earlier + "/installer.pid", std::to_string(ended) + "\n");
    const struct {
        const char* what;
        std::string url;
        std::string package;
    } cases[] = {{"an empty address", "", "OrvaneAutoUpdate"},
                 {"a malformed digest", m_server.Url("/OrvaneSetup.exe") + "#sha256=1234", "OrvaneAutoUpdate"},
                 {"a package name that leaves the folder", m_server.Url("/OrvaneSetup.exe"), "../OrvaneAutoUpdate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);

        ProgramRun run = Run({c.url, c.package});

        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("[系统提示] 游戏更新资源地址无效，请验证或者联系客服!"), std::string::npos) << run.out;
        EXPECT_EQ(m_tmp.List(), (std::vector<std::string>{"Wendrel-Earlr1", "Wendrel-Earlr1/installer.pid"}));
        EXPECT_FALSE(FileExists(m_home.Path() + "/.cache")) << "made before the refusal";
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(ProgramTest, PackageNameThatLeavesTheFolderCreatesNothing)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    for (const char* package : {"../OrvaneAutoUpdate", "a/b", "-", "..", "$(touch x)"}) {
        ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), package});
        EXPECT_EQ(run.exitCode, 1) << package;
        EXPECT_NE(run.out.find("[系统提示] 游戏更新资源地址无效，请验证或者联系客服!"), std::string::npos) << package;
        EXPECT_TRUE(m_tmp.List().empty()) << package;
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(ProgramTest, HelpPrintsTheUsageAndCreatesNothing)
{
    for (const char* flag : {"-h", "--help"}) {
        ProgramRun run = Run({flag});
        EXPECT_EQ(run.exitCode, 0) << flag;
        EXPECT_EQ(run.out.rfind("usage: Wendrel <installer-url> <package-name>\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("exit codes:"), std::string::npos);
        EXPECT_NE(run.out.find("WENDREL_STALL_TIMEOUT"), std::string::npos);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(m_tmp.List().empty());
    }
}

TEST_F(ProgramTest, OnATerminalTheBarEndsAtFullAndAResumeStartsFromTheBytesThere)
{
    m_stallSeconds = 1;
    const std::string body = MakeStubInstaller(60000);
    m_server.ServeStalledOnce("/OrvaneSetup.exe", body, 40000);
    m_server.Start();

    ProgramRun run = RunOnTerminal({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 0) << run.out;
    const size_t prompt = run.out.find("[OK/Cancel] ");
    ASSERT_NE(prompt, std::string::npos) << run.out;
    const std::vector<std::string> afterResume = BarLines(run.out.substr(prompt));
    ASSERT_FALSE(afterResume.empty()) << run.out;
    for (const std::string& line : afterResume)
        EXPECT_GE(ReceivedBytes(line), 40000 * 0.999) << line;
    const std::string& last = afterResume.back();
    EXPECT_NE(last.find("下载文件成功 [OrvaneAutoUpdate]"), std::string::npos) << last;
    EXPECT_NE(last.find("100% (1/1)"), std::string::npos) << last;
    EXPECT_NE(last.find("[" + std::string(30, '#') + "]"), std::string::npos) << last;
    for (const std::string& line : BarLines(run.out))
        EXPECT_EQ(line.find("/0)"), std::string::npos) << line;
}

TEST_F(ProgramTest, HttpErrorSaysTheStatusAndAFailedRunLeavesNoFolder)
{
    m_server.ServeStatus("/OrvaneSetup.exe", 404);
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("the server answered HTTP 404"), std::string::npos) << run.err;
    EXPECT_TRUE(m_tmp.List().empty());
}

// The two refusals that end a download without an HTTP error status still
// say why on standard error, beside the message the user sees.
TEST_F(ProgramTest, APartialReplyThatDoesNotContinueTheFileIsNamedOnStandardError)
{
    m_server.ServeWrongRange("/OrvaneSetup.exe", MakeStubInstaller(20000), 100);
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("the server's partial reply (HTTP 206) starts at byte 100, not at byte 0 where the file "
                           "ends"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(AnyInstallerFile());
}

// A disk that refuses the download is a local failure: the window says so,
// never blames the network, and its progress never claims the whole file,
// also when every byte was received but not all reached the disk.
TEST_F(ProgramTest, AFullTemporaryFolderIsALocalFailureAndNeverShowsTheWholeFile)
{
    const struct {
        const char* name;
        bool smallDisk;  // else a file size limit
        size_t bodySize;
        std::string reason;
    } cases[] = {
        {"full disk, the reply fits the write buffer", true, 200000, std::strerror(ENOSPC)},
        {"full disk, a longer reply", true, 1000000, std::strerror(ENOSPC)},
        {"file size limit, the reply fits the write buffer", false, 200000, std::strerror(EFBIG)},
        {"file size limit, a longer reply", false, 1000000, std::strerror(EFBIG)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(c.bodySize));
        server.Start();
        ProgramRun run;
        if (c.smallDisk) {
            // A real file system of 100,000 bytes as $TMPDIR.
            ScopedSmallDisk disk(m_tmp.Path(), 100000);
            ASSERT_TRUE(disk.mounted()) << disk.why();
            run = Run({server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});
            EXPECT_TRUE(m_tmp.List().empty());
        } else {
            // Inherited by the launcher (as `ulimit -f` sets it, SIGXFSZ not
            // ignored): a write past 100,000 bytes fails with EFBIG.
            ScopedFileSizeLimit diskFull(100000);
            ASSERT_TRUE(diskFull.active());
            run = Run({server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});
            EXPECT_TRUE(m_tmp.List().empty());
        }

        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.out.find("[Wendrel] 由于本机无法写入下载文件，下载文件失败 [OrvaneAutoUpdate], 错误代码 [7]"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("网络"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("100%"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("-----Wendrel: cannot write the download: " + c.reason + "----"), std::string::npos)
            << run.err;
    }
}

// A private folder that cannot be made is a local failure too.
TEST_F(ProgramTest, ATemporaryFolderThatCannotHoldAFolderIsALocalFailure)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string missing = m_tmp.Path() + "/missing";
    m_extraEnvironment = {"TMPDIR=" + missing};  // put before the usual one, so it is the one read

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("[Wendrel] 由于本机无法写入下载文件，下载文件失败 [OrvaneAutoUpdate], 错误代码 [7]"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("网络"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("-----Wendrel: cannot make a private folder in " + missing + "/: " +
                           std::strerror(ENOENT) + "----"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

// One installer at a time: a launch while an earlier launch's installer runs
// starts none, whether it comes after that installer started (it then
// downloads nothing) or ends its download together with the other launch,
// whose environment may differ (one started without XDG_RUNTIME_DIR).
TEST_F(ProgramTest, TwoLaunchesInARowStartOneInstaller)
{
    const std::string installer = MakeWaitingInstaller(20000);
    const std::string started = m_record + ".started";
    const std::string release = m_record + ".release";
    const std::string refusal = "[Wendrel] 安装程序已在运行，未再次启动 [OrvaneAutoUpdate]";
    const std::string refusalLine =
        "-----Wendrel: an installer started by an earlier launch still runs; no second one is started----";
    auto startedCount = [&] {
        std::istringstream in(ReadFile(started));
        size_t lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    };
    const struct {
        const char* name;
        bool together;
        bool secondWithRuntimeFolder;
    } cases[] = {{"one launch after the other", false, true},
                 {"two downloads ending together", true, true},
                 {"two downloads ending together, one without XDG_RUNTIME_DIR", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool together = c.together;
        ::unlink(started.c_str());
        ::unlink(release.c_str());
        LoopbackServer server;
        if (together) {
            // Neither reply goes out before both launches have asked.
            server.OnRequest([&server](const LoopbackServer::SeenRequest&) {
                waitUntil([&server] { return server.RequestCount() >= 2; }, 10s);
            });
        }
        server.ServeFile("/OrvaneSetup.exe", installer);
        server.Start();
        const std::vector<std::string> args{server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"};

        std::vector<ProgramRun> runs;
        if (together) {
            const pid_t first = Spawn(args, "first-");
            m_withRuntimeFolder = c.secondWithRuntimeFolder;
            const pid_t second = Spawn(args, "second-");
            m_withRuntimeFolder = true;
            ASSERT_GT(first, 0);
            ASSERT_GT(second, 0);
            runs.push_back(Finish(first, "first-"));
            runs.push_back(Finish(second, "second-"));
        } else {
            runs.push_back(Run(args));
            ASSERT_TRUE(waitUntil([&] { return startedCount() == 1; }));
            runs.push_back(Run(args));
            EXPECT_EQ(server.RequestCount(), 1u) << "the second launch downloads nothing";
        }

        std::vector<int> exitCodes;
        size_t refusals = 0;
        for (const ProgramRun& run : runs) {
            exitCodes.push_back(run.exitCode);
            if (run.exitCode == 7) {
                ++refusals;
                EXPECT_NE(run.out.find(refusal), std::string::npos) << run.out;
                EXPECT_NE(run.err.find(refusalLine), std::string::npos) << run.err;
            }
        }
        std::sort(exitCodes.begin(), exitCodes.end());
        EXPECT_EQ(exitCodes, (std::vector<int>{0, 7}));
        EXPECT_EQ(refusals, 1u);
        // The installer outlives its launcher, so its first line may come after both ended.
        ASSERT_TRUE(waitUntil([&] { return startedCount() >= 1; }));
        EXPECT_EQ(startedCount(), 1u);
        // The refused launch leaves no folder; the running installer's stays.
        size_t folders = 0;
        for (const std::string& entry : m_tmp.List())
            folders += entry.find('/') == std::string::npos ? 1 : 0;
        EXPECT_EQ(folders, 1u);
        const int installerPid = std::atoi(ReadFile(started).c_str());
        WriteFile(release, "");
        ASSERT_TRUE(waitUntil([&] { return ProcessEnded(installerPid); }));
        Run({"http://127.0.0.1:1/missing", "OrvaneAutoUpdate"});  // a later start removes the ended installer's folder
        EXPECT_TRUE(m_tmp.List().empty());
    }
}

// The start time of this test's own process, as /proc gives it.
unsigned long long OwnStartTime()
{
    const std::string stat = ReadFile("/proc/self/stat");
    size_t at = stat.rfind(')') + 2;
    for (int field = 0; field < 19; ++field)
        at = stat.find(' ', at + 1);
    return std::stoull(stat.substr(at + 1));
}

// The lines of a file, counted (the waiting installer appends its id to one).
size_t LineCount(const std::string& path)
{
    std::istringstream in(ReadFile(path));
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// The private folders' notes in the start lock's folder of a home.
std::vector<std::string> FolderNotes(const std::string& home)
{
    std::vector<std::string> notes;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/.cache/Wendrel")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("folder-", 0) == 0)
            notes.push_back(name);
    }
    return notes;
}

// Every launch of a user looks for a running installer wherever a launch of
// that user put one, whatever its TMPDIR says: a launch with another
// temporary folder downloads nothing while the first launch's installer
// runs, and once it has ended, a start with that other folder removes the
// first launch's folder and its note.
TEST_F(ProgramTest, LaunchesWithTwoTemporaryFoldersStartOneInstaller)
{
    TempFolder otherTmp;
    m_server.ServeFile("/OrvaneSetup.exe", MakeWaitingInstaller(20000));
    m_server.ServeStatus("/missing", 404);
    m_server.Start();
    const std::string started = m_record + ".started";
    const std::vector<std::string> args{m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"};
    const struct {
        const char* name;
        bool otherTmp;
        int exitCode;
    } launches[] = {{"the first, TMPDIR a", false, 0}, {"the second, TMPDIR a", false, 7}, {"the third, TMPDIR b", true, 7}};
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.name);
        m_extraEnvironment.clear();
        if (launch.otherTmp)
            m_extraEnvironment = {"TMPDIR=" + otherTmp.Path()}; // read before the usual one

        ProgramRun run = Run(args);

        EXPECT_EQ(run.exitCode, launch.exitCode) << run.out << run.err;
        if (launch.exitCode == 0)
            ASSERT_TRUE(waitUntil([&] { return LineCount(started) == 1; }));
        else
            EXPECT_NE(run.out.find("[Wendrel] 安装程序已在运行，未再次启动 [OrvaneAutoUpdate]"), std::string::npos)
                << run.out;
    }
    EXPECT_EQ(m_server.RequestCount(), 1u) << "the refused launches download nothing";
    EXPECT_EQ(LineCount(started), 1u) << "one installer";
    EXPECT_TRUE(otherTmp.List().empty()) << "the refused launch leaves no folder";
    EXPECT_EQ(FolderNotes(m_home.Path()).size(), 1u) << "the running installer's folder is noted";

    const int installerPid = std::atoi(ReadFile(started).c_str());
    WriteFile(m_record + ".release", "");
    ASSERT_TRUE(waitUntil([&] { return ProcessEnded(installerPid); }));
    m_extraEnvironment = {"TMPDIR=" + otherTmp.Path()};
    ProgramRun next = Run({m_server.Url("/missing"), "OrvaneAutoUpdate"});
    m_extraEnvironment.clear();

    EXPECT_EQ(next.exitCode, 2) << next.out << next.err;
    EXPECT_TRUE(m_tmp.List().empty()) << "the ended installer's folder is removed from TMPDIR a";
    EXPECT_TRUE(FolderNotes(m_home.Path()).empty());
}

// Without a place for the notes of the private folders (a ~/.cache that is
// a file), a launch says so, looks in its own TMPDIR alone and starts its
// installer; the start lock's line names the lock file with its folder.
TEST_F(ProgramTest, WithoutAPlaceForTheNotesALaunchSaysSoAndGoesOn)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string cache = m_home.Path() + "/.cache";
    WriteFile(cache, "");
    const std::string reason = "mkdir " + cache + "/Wendrel: " + std::strerror(ENOTDIR);

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(InstallerArgv().size(), 3u);
    EXPECT_NE(run.err.find("-----Wendrel: cannot keep the notes of the private folders in " + cache + "/Wendrel/ (" +
                           reason + "); an installer started by a launch with another TMPDIR is not seen----"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("-----Wendrel: cannot lock " + cache + "/Wendrel/" + CInstallerStartLock::FormatLockName() +
                           " (" + reason + "), two launchers may start installers together----"),
              std::string::npos)
        << run.err;
}

// A look that fails cannot tell whether an installer of an earlier launch
// runs: a temporary folder whose listing fails, at its open or part way
// (a disk error, no descriptor left). Here an earlier installer runs (this
// test's process, recorded in a folder of TMPDIR as a launcher that kept no
// note left it). When the launch's own look failed before it saw that
// installer, it says it cannot tell (exit code 8) in a line naming the call,
// the folder and the reason; when the start's cleaning look failed, that is
// said, and the launch's look finds the installer running (exit code 7).
// Never a second installer.
TEST_F(ProgramTest, ATemporaryFolderThatCannotBeListedCannotTell)
{
    const std::string earlier = m_tmp.Path() + "/Wendrel-Earlr1";
    const std::string record = std::to_string(getpid()) + " " + std::to_string(OwnStartTime()) + "\n";
    const std::string injected = m_out.Path() + "/injected";
    const std::string listed = m_tmp.Path() + "/";
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    ASSERT_EQ(mkdir(earlier.c_str(), 0700), 0);
    WriteFile(earlier + "/installer.pid", record);
    const struct {
        const char* call;
        int error;
    } cases[] = {{"opendir", EIO}, {"opendir", EMFILE}, {"readdir", EIO}};
    for (const auto& c : cases) {
        int cannotTell = 0;
        int cleaningFailed = 0;
        int failedLooks = 0;
        // A listing reads its entries one by one: its reads come one after the other.
        for (int at = 1; at <= 10; ++at) {
            SCOPED_TRACE(std::string(c.call) + " failing with " + std::strerror(c.error) + " at look " +
                         std::to_string(at));
            unlink(injected.c_str());
            FailFileCallInNextRuns(listed.substr(listed.rfind('/', listed.size() - 2)), c.call, at, c.error, injected);

            ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

            if (!FileExists(injected))
                break; // the launch made fewer looks than that
            ++failedLooks;
            const std::string failure = std::string(c.call) + " " + listed + ": " + std::strerror(c.error);
            if (run.err.find("-----Wendrel: cannot look for an installer of an earlier launch: " + failure +
                             "; no installer is started while it cannot tell whether one runs----") !=
                std::string::npos) {
                ++cannotTell;
                EXPECT_EQ(run.exitCode, 8) << run.out << run.err;
                EXPECT_NE(run.out.find("[Wendrel] 无法确定之前的安装程序是否仍在运行，未启动安装程序 [OrvaneAutoUpdate]"),
                          std::string::npos)
                    << run.out;
            } else {
                // The start's cleaning look failed, or the launch's look
                // broke off after it had seen the installer running.
                EXPECT_EQ(run.exitCode, 7) << run.out << run.err;
                if (run.err.find("-----Wendrel: cannot look for the folders of earlier runs: " + failure +
                                 "; what it could not see stays until a start can look----") != std::string::npos)
                    ++cleaningFailed;
            }
            EXPECT_EQ(ReadFile(earlier + "/installer.pid"), record) << "the folder is kept";
            EXPECT_FALSE(FileExists(m_record)) << "a second installer started";
            unlink(m_record.c_str());
        }
        EXPECT_GE(failedLooks, 2) << "the start's look and the launch's";
        EXPECT_GE(cleaningFailed, 1) << "the start's look";
        EXPECT_GE(cannotTell, 1) << "the launch's look";
    }
    m_extraEnvironment.clear();
    EXPECT_EQ(m_server.RequestCount(), 0u) << "nothing is downloaded while it cannot tell";
}

// A look cut short by a signal (EINTR: the listing's open, its reading, the
// record's open) is asked again: the launch goes on and finds the earlier
// installer running, without a line that it cannot tell.
TEST_F(ProgramTest, AnInterruptedLookIsAskedAgain)
{
    const std::string earlier = m_tmp.Path() + "/Wendrel-Earlr1";
    const std::string injected = m_out.Path() + "/injected";
    const std::string listed = m_tmp.Path() + "/";
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    ASSERT_EQ(mkdir(earlier.c_str(), 0700), 0);
    WriteFile(earlier + "/installer.pid", std::to_string(getpid()) + " " + std::to_string(OwnStartTime()) + "\n");
    const struct {
        std::string file;
        const char* call;
    } cases[] = {{listed.substr(listed.rfind('/', listed.size() - 2)), "opendir"},
                 {listed.substr(listed.rfind('/', listed.size() - 2)), "readdir"},
                 {"/installer.pid", "open"}};
    for (const auto& c : cases) {
        for (int at = 1; at <= 2; ++at) {
            SCOPED_TRACE(std::string(c.call) + " of " + c.file + " interrupted at look " + std::to_string(at));
            unlink(injected.c_str());
            FailFileCallInNextRuns(c.file, c.call, at, EINTR, injected);

            ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

            EXPECT_TRUE(FileExists(injected)) << "the look was never interrupted";
            EXPECT_EQ(run.exitCode, 7) << run.out << run.err;
            EXPECT_EQ(run.err.find("cannot"), std::string::npos) << run.err;
            EXPECT_FALSE(FileExists(m_record)) << "a second installer started";
            unlink(m_record.c_str());
        }
    }
    m_extraEnvironment.clear();
    EXPECT_EQ(m_server.RequestCount(), 0u) << "an interrupted look saw no installer and downloaded";
}

// A temporary folder of another user's that this user may write in but not
// list (mode 1733, as a shared /tmp without read rights): the launches of
// this user cannot tell what runs from it, say so and start no installer,
// however often they are started.
TEST_F(ProgramTest, AnotherUsersTemporaryFolderThatCannotBeListedStartsNoInstaller)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the launcher as another user";
    constexpr uid_t kNobody = 65534;
    m_server.ServeFile("/OrvaneSetup.exe", MakeWaitingInstaller(20000));
    m_server.Start();
    ASSERT_EQ(chmod(m_tmp.Path().c_str(), 01733), 0);
    ASSERT_EQ(chown(m_home.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(m_out.Path().c_str(), 0777), 0); // the installer notes its start there
    m_launchThrough = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const std::string started = m_record + ".started";
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));

        ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

        EXPECT_EQ(run.exitCode, 8) << run.out << run.err;
        EXPECT_NE(run.err.find("-----Wendrel: cannot look for an installer of an earlier launch: opendir " +
                               m_tmp.Path() + "/: " + std::strerror(EACCES) +
                               "; no installer is started while it cannot tell whether one runs----"),
                  std::string::npos)
            << run.err;
    }
    m_launchThrough.clear();
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_FALSE(FileExists(started)) << LineCount(started) << " installers started";
    WriteFile(m_record + ".release", ""); // lets any that did start end
}

// Another launcher stopped (SIGSTOP) while it holds the start lock: a launch
// whose download ends waits for it a bounded while, then says so and starts
// its installer all the same, instead of standing at 100% for ever.
TEST_F(ProgramTest, ALaunchBehindAStoppedHolderOfTheStartLockGoesOnAfterItsBound)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string lockFolder = m_home.Path() + "/.cache/Wendrel";
    const std::string lockPath = lockFolder + "/" + CInstallerStartLock::FormatLockName();
    ASSERT_EQ(::mkdir((m_home.Path() + "/.cache").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(lockFolder.c_str(), 0700), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            _exit(1);
        ::raise(SIGSTOP);
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the holder stopped with the lock";

    // Launches with and without a runtime folder meet at the same lock.
    std::vector<ProgramRun> runs;
    for (bool withRuntimeFolder : {true, false}) {
        m_withRuntimeFolder = withRuntimeFolder;
        unlink(m_record.c_str());
        runs.push_back(Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"}));
        EXPECT_EQ(InstallerArgv().size(), 3u);
        WaitForInstallersToEnd();
    }
    kill(holder, SIGKILL);
    waitpid(holder, &status, 0);

    for (const ProgramRun& run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("-----Wendrel: another launcher has held " + lockPath +
                               " for 10 s; going on without it, two launchers may start installers together----"),
                  std::string::npos)
            << run.err;
    }
}


// A process id is handed out again once its process has ended: while an
// unrelated process (this test) holds the id an earlier installer had, a
// launch still downloads and starts its installer, and removes that folder.
TEST_F(ProgramTest, AnEarlierInstallersIdHeldByAnotherProcessDoesNotRefuseTheLaunch)
{
    const unsigned long long started = OwnStartTime();
    const std::string earlier = m_tmp.Path() + "/Wendrel-Earlr1";
    ASSERT_EQ(mkdir(earlier.c_str(), 0700), 0);
    WriteFile(earlier + "/OrvaneAutoUpdate.exe", "installer");
    WriteFile(earlier + "/installer.pid", std::to_string(getpid()) + " " + std::to_string(started + 100) + "\n");
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(InstallerArgv().size(), 3u);
    EXPECT_FALSE(FileExists(earlier));
}

// An earlier installer runs (this test's process, recorded with its start
// time). One look at its record that fails (a disk error at the read, no
// descriptor left at the open), whichever look it is, cannot tell that
// installer has ended: the launch downloads nothing, starts no installer,
// keeps that folder and names the file and the reason. When the launch's
// own look failed it says that it cannot tell (exit code 8), never that an
// installer runs; when only the start's cleaning look failed, the launch's
// look finds the installer running (exit code 7).
TEST_F(ProgramTest, ARecordThatCannotBeReadKeepsItsFolderAndStartsNoSecondInstaller)
{
    const std::string earlier = m_tmp.Path() + "/Wendrel-Earlr1";
    const std::string record = std::to_string(getpid()) + " " + std::to_string(OwnStartTime()) + "\n";
    const std::string injected = m_out.Path() + "/injected";
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const struct {
        const char* call;
        int error;
    } cases[] = {{"read", EIO}, {"open", EMFILE}};
    for (const auto& c : cases) {
        int failedLooks = 0;
        int cannotTell = 0;
        for (int at = 1; at <= 8; ++at) {
            SCOPED_TRACE(std::string(c.call) + " failing with " + std::strerror(c.error) + " at look " +
                         std::to_string(at));
            mkdir(earlier.c_str(), 0700);
            WriteFile(earlier + "/installer.pid", record);
            unlink(injected.c_str());
            FailFileCallInNextRuns("/installer.pid", c.call, at, c.error, injected);

            ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

            if (!FileExists(injected))
                break; // the launch made fewer looks than that
            ++failedLooks;
            if (run.err.find("no installer is started while it cannot tell") != std::string::npos) {
                ++cannotTell;
                EXPECT_EQ(run.exitCode, 8) << run.out << run.err;
                EXPECT_NE(run.out.find("[Wendrel] 无法确定之前的安装程序是否仍在运行，未启动安装程序 [OrvaneAutoUpdate]"),
                          std::string::npos)
                    << run.out;
                EXPECT_EQ(run.out.find("安装程序已在运行"), std::string::npos) << run.out;
                EXPECT_EQ(run.err.find("still runs; no second one is started"), std::string::npos) << run.err;
            } else {
                EXPECT_EQ(run.exitCode, 7) << run.out << run.err;
                EXPECT_NE(run.out.find("[Wendrel] 安装程序已在运行，未再次启动 [OrvaneAutoUpdate]"), std::string::npos)
                    << run.out;
            }
            EXPECT_NE(run.err.find("-----Wendrel: cannot read " + earlier + "/installer.pid (" +
                                   std::strerror(c.error) + ")"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(ReadFile(earlier + "/installer.pid"), record) << "the folder is kept";
            EXPECT_FALSE(FileExists(m_record)) << "a second installer started";
            unlink(m_record.c_str());
        }
        EXPECT_GE(failedLooks, 2) << "the start's look and the launch's";
        EXPECT_GE(cannotTell, 1) << "the launch's look";
    }
    m_extraEnvironment.clear();
    EXPECT_EQ(m_server.RequestCount(), 0u) << "nothing is downloaded while it cannot tell";
}

// A local file call that fails once the download is there is named with its
// file and its own error, and never taken for something else: a read error
// while hashing the download is no failed verification, a failed rename
// and a failed installer start say so on standard error, each naming the
// call that failed (the record of the installer's process is written, synced
// and renamed into place: whichever failed is named).
TEST_F(ProgramTest, AFailedFileCallNamesTheCallTheFileAndItsError)
{
    const std::string installer = MakeStubInstaller(1000);
    m_server.ServeFile("/OrvaneSetup.exe", installer);
    m_server.Start();
    const std::string injected = m_out.Path() + "/injected";
    const std::string verified = m_server.Url("/OrvaneSetup.exe") + "#sha256=" + Sha256Hex(installer);
    // The download in the private folder, the installer beside it.
    const std::string download = "(" + m_tmp.Path() + "/Wendrel-[A-Za-z0-9]{6}/Xml[A-Za-z0-9]{6}\\.tmp\\.update)";
    const std::string exe = "(" + m_tmp.Path() + "/Wendrel-[A-Za-z0-9]{6}/OrvaneAutoUpdate\\.exe)";
    const std::string record = "(" + m_tmp.Path() + "/Wendrel-[A-Za-z0-9]{6}/installer\\.pid)";
    const std::string recordTemporary =
        "(" + m_tmp.Path() + "/Wendrel-[A-Za-z0-9]{6}/\\.installer\\.pid\\.tmp-[0-9]+-[0-9]+)";
    const struct {
        const char* name;
        const char* file;
        const char* call;
        int error;
        int exitCode;
        std::string line; // a regular expression
    } cases[] = {
        {"hashing", ".tmp.update", "read", EIO, 3,
         "-----Wendrel: cannot verify the download: read " + download + ": " + std::strerror(EIO) + "----"},
        {"renaming", ".tmp.update", "rename", EIO, 3,
         "-----Wendrel: cannot name the installer: rename " + download + " to " + exe + ": " + std::strerror(EIO) +
             "----"},
        // The installer is opened the one way the launcher opens its own
        // files: an open, then a look at what it opened.
        {"starting: the open", "/OrvaneAutoUpdate.exe", "open", EIO, 5,
         "-----Wendrel: cannot start the installer: open " + exe + ": " + std::strerror(EIO) + "----"},
        {"starting: the look at what opened", "/OrvaneAutoUpdate.exe", "fstat", EIO, 5,
         "-----Wendrel: cannot start the installer: fstat " + exe + ": " + std::strerror(EIO) + "----"},
        {"recording the installer: the write's sync", "/.installer.pid.tmp-*", "fsync", EIO, 5,
         "-----Wendrel: cannot start the installer: fsync " + recordTemporary + ": " + std::strerror(EIO) + "----"},
        {"recording the installer: the rename", "/installer.pid", "rename", EIO, 5,
         "-----Wendrel: cannot start the installer: rename " + recordTemporary + " to " + record + ": " +
             std::strerror(EIO) + "----"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(injected.c_str());
        FailFileCallInNextRuns(c.file, c.call, 1, c.error, injected);

        ProgramRun run = Run({verified, "OrvaneAutoUpdate"});

        EXPECT_TRUE(FileExists(injected)) << "the call was never made";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.line))) << c.line << "\n" << run.err;
        EXPECT_FALSE(FileExists(m_record)) << "an installer started";
        EXPECT_TRUE(m_tmp.List().empty()) << "the failed run left its folder";
    }
    m_extraEnvironment.clear();
}

// A local file call cut short by a signal (EINTR) once the download is
// there is asked again: the look at the opened installer, the placeholder's
// removal, the download's rename, the record of the installer's process
// (its write's sync, its rename). The launch goes on as without the signal
// and starts its installer.
TEST_F(ProgramTest, AnInterruptedFileCallIsAskedAgain)
{
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string injected = m_out.Path() + "/injected";
    const struct {
        const char* file;
        const char* call;
    } cases[] = {{"/OrvaneAutoUpdate.exe", "fstat"}, {".tmp", "unlink"},
                 {".tmp.update", "rename"},         {"/.installer.pid.tmp-*", "fsync"},
                 {"/installer.pid", "rename"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " of " + c.file + " interrupted");
        unlink(injected.c_str());
        unlink(m_record.c_str());
        FailFileCallInNextRuns(c.file, c.call, 1, EINTR, injected);

        ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

        EXPECT_TRUE(FileExists(injected)) << "the call was never interrupted";
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.err.find("cannot"), std::string::npos) << run.err;
        EXPECT_EQ(InstallerArgv().size(), 3u) << "the installer started";
        WaitForInstallersToEnd();
    }
    m_extraEnvironment.clear();
}

// The start lock is kept where only this user may write (a folder of its
// own in the user's cache folder): what another user plants in the shared temporary folder under
// its name is never looked at, and what stands at its path but a file of
// this user's (a FIFO, another user's file) is refused at once in a line
// naming its owner and type, the launch going on without the lock.
TEST_F(ProgramTest, NoFileAnotherUserPlantsHoldsALaunchAtTheStartLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    constexpr uid_t kNobody = 65534;
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    const std::string name = CInstallerStartLock::FormatLockName();
    ASSERT_EQ(::mkdir((m_home.Path() + "/.cache").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((m_home.Path() + "/.cache/Wendrel").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string path;
        bool fifo;
        const char* refusal; // after the path in the line; "" for no line
    } cases[] = {
        {"a FIFO in the shared temporary folder", m_tmp.Path() + "/" + name, true, ""},
        {"a FIFO at the lock", m_home.Path() + "/.cache/Wendrel/" + name, true,
         " is a FIFO owned by nobody (uid 65534) with mode 0644, not a regular file"},
        {"another user's file at the lock", m_home.Path() + "/.cache/Wendrel/" + name, false,
         " is a regular file owned by nobody (uid 65534) with mode 0600, not this user's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(c.path.c_str(), 0644), 0);
        } else {
            WriteFile(c.path, "");
        }
        ASSERT_EQ(chmod(c.path.c_str(), c.fifo ? 0644 : 0600), 0);
        ASSERT_EQ(chown(c.path.c_str(), kNobody, kNobody), 0);

        ProgramRun run = Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(InstallerArgv().size(), 3u);
        if (c.refusal[0] != '\0') {
            EXPECT_NE(run.err.find("-----Wendrel: cannot lock " + c.path + " (" + c.path + c.refusal +
                                   "), two launchers may start installers together----"),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err.find("cannot lock"), std::string::npos) << run.err;
        }
        EXPECT_TRUE(FileExists(c.path)) << "another user's file is left where it is";
        unlink(c.path.c_str());
        WaitForInstallersToEnd();
        unlink(m_record.c_str());
    }
}

// The certificate bundle comes from SSL_CERT_FILE, else CURL_CA_BUNDLE; a
// server the launcher does not trust is named on standard error.
TEST_F(ProgramTest, TrustsTheBundleTheEnvironmentNamesAndSaysWhichCertificateItRefused)
{
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer installer;
    installer.body = MakeStubInstaller(20000);
    installer.contentType = "application/octet-stream";
    server.answer("/OrvaneSetup.exe", installer);
    const std::string bundle = m_out.Path() + "/ca.pem";
    {
        std::ofstream out(bundle);
        out << server.certificatePem();
    }
    const struct
    {
        std::vector<std::string> environment;
        int exitCode;
    } cases[] = {
        {{"SSL_CERT_FILE=" + bundle}, 0},
        {{"CURL_CA_BUNDLE=" + bundle}, 0},
        {{}, 2},
    };
    for (const auto& c : cases) {
        WaitForInstallersToEnd();
        m_extraEnvironment = c.environment;
        ProgramRun run = Run({server.url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});
        const std::string name = c.environment.empty() ? "no bundle" : c.environment[0];
        EXPECT_EQ(run.exitCode, c.exitCode) << name << "\n" << run.out << run.err;
        const bool refused = run.err.find("certificate of 127.0.0.1 refused: ") != std::string::npos;
        EXPECT_EQ(refused, c.exitCode != 0) << name << "\n" << run.err;
    }
}

// Until the connection is up, TLS handshake included, the connect bound
// governs; the stall bound counts only from then on. A slow handshake (a busy
// server, or reading the system's certificates) is not a stalled download.
TEST_F(ProgramTest, TheStallBoundStartsOnceTheHandshakeIsOver)
{
    m_stallSeconds = 1;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    httplib::SSLServer server(certificate.certificate.get(), certificate.key.get());
    ASSERT_TRUE(server.is_valid());
    const std::string installer = MakeStubInstaller(20000);
    server.Get("/OrvaneSetup.exe", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(installer, "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    const std::string bundle = m_out.Path() + "/ca.pem";
    WriteFile(bundle, certificate.pem);
    m_extraEnvironment = {"SSL_CERT_FILE=" + bundle};

    // The socket listens but nothing answers the handshake for 2.5 s: past
    // the stall bound (1 s), within the connect bound (5 s).
    std::thread listener;
    ProgramRun run = Run({"https://127.0.0.1:" + std::to_string(port) + "/OrvaneSetup.exe", "OrvaneAutoUpdate"},
                         [&](pid_t) {
                             std::this_thread::sleep_for(2500ms);
                             listener = std::thread([&] { server.listen_after_bind(); });
                         });
    if (listener.joinable()) {
        EXPECT_TRUE(waitUntil([&] { return server.is_running(); }));
        server.stop();
        listener.join();
    }

    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(InstallerArgv().size(), 3u);
}

TEST_F(ProgramTest, StartRemovesTheFoldersOfEarlierRunsWhoseInstallerEnded)
{
    // An installer that has ended, one that has ended but is not reaped yet
    // (a zombie: its parent, this test, has not waited for it), one that
    // still runs (this test), and a run still downloading (no installer yet).
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    ASSERT_GT(zombie, 0);
    siginfo_t exited{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &exited, WEXITED | WNOWAIT), 0); // ended, not reaped
    const std::vector<std::pair<std::string, std::string>> folders = {
        {"Wendrel-Ended1", std::to_string(ended) + "\n"},
        {"Wendrel-Zombie", std::to_string(zombie) + "\n"},
        {"Wendrel-Runs01", std::to_string(getpid()) + "\n"},
        {"Wendrel-Loads1", ""},
    };
    for (const auto& folder : folders) {
        const std::string path = m_tmp.Path() + "/" + folder.first;
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        WriteFile(path + "/OrvaneAutoUpdate.exe", "installer");
        if (!folder.second.empty())
            WriteFile(path + "/installer.pid", folder.second);
    }
    // A run killed after making its folder, before its lock file was in.
    ASSERT_EQ(mkdir((m_tmp.Path() + "/Wendrel-Empty1").c_str(), 0700), 0);
    m_server.ServeStatus("/OrvaneSetup.exe", 404);
    m_server.Start();

    Run({m_server.Url("/OrvaneSetup.exe"), "OrvaneAutoUpdate"});

    waitpid(zombie, nullptr, 0);
    EXPECT_FALSE(FileExists(m_tmp.Path() + "/Wendrel-Ended1"));
    EXPECT_FALSE(FileExists(m_tmp.Path() + "/Wendrel-Zombie"));
    EXPECT_TRUE(FileExists(m_tmp.Path() + "/Wendrel-Runs01/OrvaneAutoUpdate.exe"));
    EXPECT_TRUE(FileExists(m_tmp.Path() + "/Wendrel-Loads1/OrvaneAutoUpdate.exe"));
    EXPECT_FALSE(FileExists(m_tmp.Path() + "/Wendrel-Empty1"));
}

// A run killed with -9 cannot clean up after itself: the next start removes
// its folder, partial download and all, but never the folder of a live run.
TEST_F(ProgramTest, StartRemovesTheFolderOfAKilledRunButNotOfALiveOne)
{
    m_server.ServeEndlessStream("/endless");
    m_server.ServeStatus("/missing", 404);
    m_server.Start();
    std::string killedFolder;
    ProgramRun killed = Run({m_server.Url("/endless"), "OrvaneAutoUpdate"}, [&](pid_t pid) {
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& entry : m_tmp.List()) {
                if (entry.size() > 7 && entry.compare(entry.size() - 7, 7, ".update") == 0 &&
                    RegularFileSize(m_tmp.Path() + "/" + entry) > 0) {
                    killedFolder = m_tmp.Path() + "/" + entry.substr(0, entry.find('/'));
                    return true;
                }
            }
            return false;
        }));
        kill(pid, SIGKILL);
    });
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL);
    ASSERT_TRUE(FileExists(killedFolder)) << "a killed run leaves its folder";
    // A run that still lives: this process made the folder and holds it.
    std::string liveFolder;
    ASSERT_TRUE(CreatePrivateFolder(m_tmp.Path() + "/", &liveFolder));
    WriteFile(liveFolder + "XmlLIVE01.tmp.update", "partial");

    ProgramRun next = Run({m_server.Url("/missing"), "OrvaneAutoUpdate"});

    EXPECT_EQ(next.exitCode, 2) << next.out << next.err;
    EXPECT_FALSE(FileExists(killedFolder));
    EXPECT_TRUE(FileExists(liveFolder + "XmlLIVE01.tmp.update"));
    RemovePrivateFolder(liveFolder);
}

TEST_F(ProgramTest, InterruptCancelsTheDownloadAndStartsNothing)
{
    m_server.ServeEndlessStream("/endless");
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/endless"), "OrvaneAutoUpdate"}, [this](pid_t pid) {
        ASSERT_TRUE(waitUntil([this] { return m_server.RequestCount() == 1; }));
        kill(pid, SIGINT);
    });

    EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
    EXPECT_FALSE(AnyInstallerFile());
}

// Behind a name server that never answers (the resolver's one try waits
// 30 s, the connect time-out is longer): Ctrl-C while the installer's host
// is looked up ends the launcher without waiting for the lookup, which would
// end it no sooner than the try is over.
TEST_F(ProgramTest, InterruptWhileTheHostIsLookedUpDoesNotWaitForTheLookup)
{
    const std::string asked = m_out.Path() + "/asked";
    m_launchThrough = {ORVANE_SILENT_NAME_SERVER, asked};
    m_extraEnvironment.push_back("WENDREL_CONNECT_TIMEOUT=60");
    ProgramRun run = Run({"http://silent.orvane.test/setup.exe", "OrvaneAutoUpdate"}, [&](pid_t pid) {
        ASSERT_TRUE(waitUntil([&] { return FileExists(asked); }));
        kill(pid, SIGINT); // passed on to the launcher
    });
    if (run.exitCode == 77)
        GTEST_SKIP() << "no namespaces of its own for the name server (not root): " << run.err;
    EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
    const std::string ended = "the program ended ";
    const size_t said = run.err.find(ended);
    ASSERT_NE(said, std::string::npos) << run.err;
    EXPECT_LT(std::atoll(run.err.c_str() + said + ended.size()), kSilentLookupTryMs) << run.err;
    EXPECT_FALSE(AnyInstallerFile());
}

}  // namespace
