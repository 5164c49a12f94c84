// The launcher program: the command-line rule in-process, and the real binary
// end to end against a loopback server with a stub installer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "LauncherTestSupport.h"
#include "launcher/WendrelApp.h"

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

    // Runs the launcher with standard input from /dev/null (no tty).
    ProgramRun Run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("WENDREL_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("TMPDIR=" + m_tmp.Path());
        env.push_back("WENDREL_STALL_TIMEOUT=1");
        env.push_back("WENDREL_CONNECT_TIMEOUT=5");
        env.push_back("WENDREL_TEST_RECORD=" + m_record);
        env.push_back("no_proxy=127.0.0.1");
        std::vector<std::string> argv{WENDREL_PATH};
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
        const std::string outPath = m_out.Path() + "/stdout";
        const std::string errPath = m_out.Path() + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ProgramRun run;
        EXPECT_EQ(error, 0);
        if (error != 0)
            return run;
        if (whileRunning)
            whileRunning(pid);
        int status = 0;
        // A launcher that never ends is killed, so the test fails instead of hanging.
        if (!PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the launcher did not end";
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }

    std::vector<std::string> InstallerArgv()
    {
        EXPECT_TRUE(PollUntil([this] { return FileExists(m_record); }));  // the installer outlives the launcher
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool AnyInstallerFile()
    {
        for (const std::string& entry : m_tmp.List()) {
            if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".exe") == 0)
                return true;
        }
        return false;
    }

    TempFolder m_tmp;
    TempFolder m_out;
    LoopbackServer m_server;
    std::string m_record;
};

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
}

TEST_F(ProgramTest, ResumesAfterAStallWithoutATerminal)
{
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

TEST_F(ProgramTest, InterruptCancelsTheDownloadAndStartsNothing)
{
    m_server.ServeEndlessStream("/endless");
    m_server.Start();

    ProgramRun run = Run({m_server.Url("/endless"), "OrvaneAutoUpdate"}, [this](pid_t pid) {
        ASSERT_TRUE(PollUntil([this] { return m_server.RequestCount() == 1; }));
        kill(pid, SIGINT);
    });

    EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
    EXPECT_FALSE(AnyInstallerFile());
}

}  // namespace
