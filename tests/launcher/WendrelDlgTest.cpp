// The progress dialog end to end in-process: a real download from a loopback
// server, real files in a private folder, a real stub installer; the screen is
// a recording view that answers the message boxes.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <sstream>

#include "LauncherFixture.h"
#include "RecordingView.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelApp.h"
#include "launcher/WendrelDlg.h"
#include "launcher/WendrelTexts.h"

using namespace launcher_test;

namespace {

// The expected message texts below spell this name out, as in "[OrvaneAutoUpdate]", so a change
// here must be made there too.
constexpr char kPackage[] = "OrvaneAutoUpdate";

// std::getline drops the line feed and a final one adds no empty entry, so "a\nb\n" gives two
// lines; a carriage return would stay in the line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Holds the world around one dialog run. m_tmp serves as TMPDIR, so its listing shows what a run
// leaves behind; the installer's record goes to m_out, where it cannot disturb that listing.
// RunDialog copies what the checks need out of the dialog before destroying it.
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Done once for the suite, before a dialog exists, because libcurl's global set-up should
        // precede any thread that uses the library.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // A proxy set in the developer's environment would otherwise be asked for the loopback
        // URLs.
        setenv("no_proxy", "127.0.0.1", 1);
    }

    void SetUp() override
    {
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        setenv("WENDREL_STALL_TIMEOUT", "1", 1);
        setenv("WENDREL_CONNECT_TIMEOUT", "5", 1);
        // The path reaches the stub installer through the environment, since the tests pass it no
        // path and check its arguments exactly.
        m_record = m_out.Path() + "/argv.txt";
        setenv("WENDREL_TEST_RECORD", m_record.c_str(), 1);
        m_app.m_strPackage = kPackage;
        // The frame counter is static and outlives each dialog; without the reset the first
        // animated icon would depend on the tests that ran before.
        CWendrelDlg::s_nTrayFrame = 0;
    }

    void TearDown() override
    {
        unsetenv("TMPDIR");
        unsetenv("WENDREL_STALL_TIMEOUT");
        unsetenv("WENDREL_CONNECT_TIMEOUT");
    }

    // Runs the dialog to its end and destroys it (which ends every job).
    int RunDialog()
    {
        int exitCode;
        pid_t installer;
        {
            // The inner scope ends the dialog before the wait and the checks, so the values needed
            // later are copied out while it still exists.
            CWendrelDlg dlg(m_app, m_view);
            dlg.DoModal();
            exitCode = dlg.GetExitCode();
            installer = dlg.GetInstallerPid();
            m_dlgInstallerPid = installer;
            m_folder = dlg.GetPrivateFolder();
            m_statusAtEnd = dlg.GetStatusText();
        }
        // The installer is a child of this test process. Waiting for it reaps it and also
        // guarantees that its argument record is complete before a test reads it. A pid of zero or
        // less means that nothing was started.
        if (installer > 0) {
            int status = 0;
            EXPECT_EQ(::waitpid(installer, &status, 0), installer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return exitCode;
    }

    // The private folder while the dialog runs (there is exactly one).
    std::string FindPrivateFolder()
    {
        // The listing holds relative paths, including files inside folders such as
        // "Wendrel-x/installer.pid"; the slash check passes over those and keeps the folder
        // itself. The result ends in a slash like m_folder, and is empty when no folder exists
        // yet.
        for (const std::string& entry : m_tmp.List()) {
            if (entry.rfind("Wendrel-", 0) == 0 && entry.find('/') == std::string::npos)
                return m_tmp.Path() + "/" + entry + "/";
        }
        return std::string();
    }

    std::vector<std::string> InstallerArgv() { return SplitLines(ReadFile(m_record)); }
    // Valid only after RunDialog, which fills m_folder.
    std::string InstallerPath() const { return m_folder + kPackage + ".exe"; }

    // Runs once, on the first exchange that shows progress.
    void OnFirstProgress(std::function<void()> action)
    {
        // The flag lives inside the stored lambda, hence "mutable". It is set before the action
        // runs, so an exchange caused by the action could not start it a second time.
        m_view.onExchange = [this, action, done = false](const RecordingView::Texts& texts) mutable {
            if (!done && !texts.progress.empty()) {
                done = true;
                action();
            }
        };
    }

    TempFolder m_tmp;
    TempFolder m_out;
    LoopbackServer m_server;
    RecordingView m_view;
    CWendrelApp m_app;
    std::string m_record;
    std::string m_folder;
    std::string m_statusAtEnd;
    pid_t m_dlgInstallerPid = -1;
};

TEST_F(DialogTest, SuccessfulUpdateRenamesAndStartsTheInstallerSilently)
{
    const std::string body = MakeStubInstaller(60000);
    m_server.ServeFile("/OrvaneSetup.exe", body);
    m_server.Start();
    m_app.m_strUrl = m_server.Url("/OrvaneSetup.exe");

    EXPECT_EQ(RunDialog(), kExitInstallerStarted);

    // The whole vector is compared, so an extra, missing or reordered argument fails as well. The
    // first entry is argv[0], the full path of the renamed file.
    EXPECT_EQ(InstallerArgv(), (std::vector<std::string>{InstallerPath(), "/sp-", "/silent"}));
    EXPECT_EQ(m_folder.rfind(m_tmp.Path() + "/Wendrel-", 0), 0u);
    // Owner-only access keeps other users from entering the folder or replacing the installer
    // before it starts.
    EXPECT_EQ(ModeOf(m_folder), 0700u);
    EXPECT_EQ(ModeOf(InstallerPath()), 0700u);
    EXPECT_EQ(ReadFile(InstallerPath()), body);
    // The placeholder and the ".update" file are gone: only the installer is
    // left, with the note of its process for the next run's clean-up.
    std::string folderName = m_folder.substr(m_tmp.Path().size() + 1);
    // m_folder ends in a slash, but the listing names folders without one.
    folderName.pop_back();
    // The order counts here: the folder comes before its contents, and "O" sorts before "i" in
    // byte order.
    EXPECT_EQ(m_tmp.List(), (std::vector<std::string>{folderName, folderName + "/OrvaneAutoUpdate.exe",
                                                      folderName + "/installer.pid"}));
    pid_t recorded = 0;
    unsigned long long startTime = 0;
    EXPECT_TRUE(ParseInstallerRecord(ReadFile(m_folder + "installer.pid"), &recorded, &startTime));
    EXPECT_EQ(recorded, m_dlgInstallerPid);
    // The system may reuse a pid once its process has ended; the start time tells the recorded
    // installer from a later process with the same number.
    EXPECT_GT(startTime, 0u) << "the record names when the installer's process started";

    EXPECT_TRUE(m_view.boxes.empty());
    std::vector<RecordingView::Texts> shown;
    for (const auto& texts : m_view.exchanges) {
        // Exchanges made before the download reports anything carry no progress text and are left
        // out.
        if (!texts.progress.empty())
            shown.push_back(texts);
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front().status, "正在更新文件....");
    // Stops before the last entry, which is checked exactly below. Writing i + 1 < size() avoids
    // the wrap that size() - 1 would have on an empty vector.
    for (size_t i = 0; i + 1 < shown.size(); ++i)
        EXPECT_NE(shown[i].progress.find("% (1/1)"), std::string::npos) << shown[i].progress;
    // After the job's removal the line stays at job 1 of 1; "更新完毕" is set but never shown.
    EXPECT_EQ(shown.back().progress, "100% (1/1)");
    EXPECT_EQ(shown.back().status, "下载文件成功 [OrvaneAutoUpdate]");
    EXPECT_EQ(m_statusAtEnd, "更新完毕");

    ASSERT_GE(m_view.icons.size(), 2u);
    // The first tray operation must add the icon and the last must delete it, so no icon outlives
    // the dialog.
    const auto& added = m_view.icons.front();
    EXPECT_EQ(added.operation, NIM_ADD);
    EXPECT_EQ(added.data.hIcon, 130);
    EXPECT_EQ(added.data.szTip, "正在自动更新");
    EXPECT_EQ(added.data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(added.data.uCallbackMessage, WM_TRAY_NOTIFY);
    EXPECT_EQ(m_view.icons.back().operation, NIM_DELETE);
    EXPECT_EQ(m_view.closed, 1);
}

// One row of the digest test. The digest in the URL is that of the untouched body; "tampered"
// alters only what the server sends.
struct DigestCase {
    const char* name;
    bool tampered;
    bool upperCase;
    int exitCode;
};

// GoogleTest finds this overload through the type's namespace and prints the case by name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

// DialogTest already derives from ::testing::Test, so adding WithParamInterface is enough to use
// the same fixture with TEST_P.
class DialogDigestTest : public DialogTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DialogDigestTest, InstallerRunsOnlyWhenItsDigestMatches)
{
    const DigestCase& c = GetParam();
    const std::string body = MakeStubInstaller(30000);
    // The extra line makes the served bytes differ from those the digest was taken from, while the
    // first 30000-byte stub stays intact.
    const std::string served = c.tampered ? body + "rm -rf \"$HOME\"\n" : body;
    std::string digest = Sha256Hex(body);
    if (c.upperCase) {
        // std::toupper is undefined for negative values other than EOF, so the character goes
        // through unsigned char first.
        for (char& ch : digest)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    m_server.ServeFile("/OrvaneSetup.exe", served);
    m_server.Start();
    // The digest travels in the URL fragment, which HTTP clients do not send; the server is
    // therefore asked for the plain path registered above.
    m_app.m_strUrl = m_server.Url("/OrvaneSetup.exe") + "#sha256=" + digest;

    EXPECT_EQ(RunDialog(), c.exitCode);

    // The stub writes the record when it runs, so the file's absence shows that a tampered
    // installer was never started.
    EXPECT_EQ(FileExists(m_record), !c.tampered);
    EXPECT_EQ(FileExists(InstallerPath()), !c.tampered);
    if (c.tampered) {
        ASSERT_EQ(m_view.boxes.size(), 1u);
        EXPECT_EQ(m_view.boxes[0].text, "校验文件失败 [OrvaneAutoUpdate]");
        EXPECT_EQ(m_view.boxes[0].caption, "Wendrel");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogDigestTest,
                         ::testing::Values(DigestCase{"Matching", false, false, kExitInstallerStarted},
                                           DigestCase{"MatchingUpperCase", false, true, kExitInstallerStarted},
                                           DigestCase{"Tampered", true, false, kExitVerifyFailed}),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// The package is a std::string rather than a pointer because the "TooLong" row builds its text at
// run time; a pointer into that temporary would dangle.
struct AddressCase {
    const char* name;
    const char* url;  // "@" stands for the served file's URL
    std::string package;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class DialogAddressTest : public DialogTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(DialogAddressTest, InvalidAddressOrPackageCreatesNothing)
{
    const AddressCase& c = GetParam();
    m_server.ServeFile("/OrvaneSetup.exe", MakeStubInstaller(1000));
    m_server.Start();
    std::string url = c.url;
    // The port is known only once the server runs, after the table was built, so "@" is replaced
    // here. With "@#sha256=1234" the text after "@" is kept and becomes the fragment of the real
    // URL.
    if (!url.empty() && url[0] == '@')
        url = m_server.Url("/OrvaneSetup.exe") + url.substr(1);
    m_app.m_strUrl = url;
    m_app.m_strPackage = c.package;

    EXPECT_EQ(RunDialog(), kExitInvalidCommandLine);

    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text, "游戏更新资源地址无效，请验证或者联系客服!");
    EXPECT_EQ(m_view.boxes[0].caption, "系统提示");
    EXPECT_EQ(m_view.boxes[0].type, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(m_tmp.List().empty());
    // The file is really on offer in the "@" cases, so zero requests shows that the address was
    // refused before any download, not that the download failed.
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_TRUE(m_view.icons.empty());
}

// The rows cover path separators, the special names "." and "..", an empty name, 65 characters
// where 64 are allowed, characters outside the accepted set, and a digest of 4 hex digits where
// SHA-256 has 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogAddressTest,
    ::testing::Values(AddressCase{"EmptyUrl", "", kPackage}, AddressCase{"ParentFolder", "@", "../evil"},
                      AddressCase{"Slash", "@", "a/b"}, AddressCase{"Dot", "@", "."},
                      AddressCase{"DotDot", "@", ".."}, AddressCase{"EmptyPackage", "@", ""},
                      AddressCase{"TooLong", "@", std::string(65, 'a')}, AddressCase{"Space", "@", "x y"},
                      AddressCase{"ShellCharacters", "@", "x;touch${IFS}y"},
                      AddressCase{"MalformedDigest", "@#sha256=1234", kPackage}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, LongestValidPackageNameIsAccepted)
{
    EXPECT_TRUE(IsValidPackageName(std::string(64, 'a')));
    EXPECT_TRUE(IsValidPackageName("Orvane_Setup-1.2.3"));
    // Three dots form an ordinary file name; only "." and ".." refer to folders.
    EXPECT_TRUE(IsValidPackageName("..."));
}

// The URL is a function because both ports exist only while the test runs. "status" is the number
// shown in the message, not an HTTP code: the 404 reply gives 6.
struct FailureCase {
    const char* name;
    std::function<std::string(LoopbackServer&, int refusedPort)> url;
    unsigned status;
    int exitCode;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DialogFailureTest : public DialogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DialogFailureTest, FailedDownloadShowsTheNetworkBoxAndQuits)
{
    const FailureCase& c = GetParam();
    m_server.ServeStatus("/missing", 404);
    m_server.Start();
    // Stays in scope until the dialog has ended, so the port goes on refusing for the whole run.
    RefusingPort refused;
    m_app.m_strUrl = c.url(m_server, refused.Port());

    EXPECT_EQ(RunDialog(), c.exitCode);

    // For "NotFound" this gives "下载文件失败 [OrvaneAutoUpdate], 错误代码 [6]". The same text must appear
    // inside the box and remain as the final status.
    std::string statusText = "下载文件失败 [OrvaneAutoUpdate], 错误代码 [" + std::to_string(c.status) + "]";
    ASSERT_EQ(m_view.boxes.size(), 1u);
    // The trailing space belongs to the text: kNetworkFailureBox ends in "%s ".
    EXPECT_EQ(m_view.boxes[0].text, "可能由于网络原因，" + statusText + " ");
    EXPECT_EQ(m_view.boxes[0].caption, "Wendrel");
    EXPECT_EQ(m_view.boxes[0].type, MB_OK);
    EXPECT_EQ(m_statusAtEnd, statusText);
    EXPECT_FALSE(FileExists(m_record));
}

// "NotHttp" shares its exit code with the invalid-address cases but shows the network box, so the
// dialog's address check lets it through and the download turns it down.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", [](LoopbackServer& s, int) { return s.Url("/missing"); }, 6, kExitDownloadFailed},
        FailureCase{"NotHttp", [](LoopbackServer& s, int) { return "ftp://127.0.0.1:" + std::to_string(s.Port()) + "/f"; }, 1, kExitInvalidCommandLine},
        FailureCase{"Refused", [](LoopbackServer&, int port) { return "http://127.0.0.1:" + std::to_string(port) + "/f"; }, 2, kExitDownloadFailed}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TimeoutOffersResumeAndOkContinuesTheSameFile)
{
    const std::string body = MakeStubInstaller(60000);
    // The first reply stops after 40000 of the 60000 bytes and stays silent, so the run meets the
    // stall timeout from SetUp; the second request can then be served.
    m_server.ServeStalledOnce("/OrvaneSetup.exe", body, 40000);
    m_server.Start();
    m_app.m_strUrl = m_server.Url("/OrvaneSetup.exe");

    EXPECT_EQ(RunDialog(), kExitInstallerStarted);

    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text, "\r\n是否尝试继续下载！\r\n");
    EXPECT_EQ(m_view.boxes[0].caption, "更新");
    EXPECT_EQ(m_view.boxes[0].type, MB_OKCANCEL);
    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader("Range"));
    // Offsets count from zero: with bytes 0 to 39999 already on disk, the first one missing is
    // 40000.
    EXPECT_EQ(requests[1].Header("Range"), "bytes=40000-");
    EXPECT_EQ(ReadFile(InstallerPath()), body);
    EXPECT_EQ(InstallerArgv(), (std::vector<std::string>{InstallerPath(), "/sp-", "/silent"}));
    // The resumed job is counted as 1 of 1 again, and its percent continues from 40000 of 60000.
    size_t firstAfter = m_view.boxes[0].exchangesBefore;
    // exchangesBefore counts the exchanges made before the box opened, so it is also the index of
    // the first one after it. Two are read below, hence the + 1.
    ASSERT_LT(firstAfter + 1, m_view.exchanges.size());
    EXPECT_EQ(m_view.exchanges[firstAfter].progress, "66% (1/1)");  // the old job's removal
    EXPECT_EQ(m_view.exchanges[firstAfter + 1].progress, "68% (1/1)");  // 41024 of 60000
}

TEST_F(DialogTest, DecliningTheResumeQuitsAndLeavesNoFolderBehind)
{
    const std::string body = MakeStubInstaller(60000);
    m_server.ServeStalledOnce("/OrvaneSetup.exe", body, 40000);
    m_server.Start();
    m_app.m_strUrl = m_server.Url("/OrvaneSetup.exe");
    m_view.answers = {IDCANCEL};

    EXPECT_EQ(RunDialog(), kExitDownloadFailed);

    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_FALSE(FileExists(InstallerPath()));
    // A failed run removes its private folder with the partial download.
    EXPECT_EQ(m_tmp.List(), std::vector<std::string>{});
    // A successful update ends with this same status, so only the exit code tells a declined
    // resume from a finished one.
    EXPECT_EQ(m_statusAtEnd, "更新完毕");
}

// The name does more than label the case: the test compares it with "Start", "Rename" and "Delete"
// to choose what to break, so renaming a row changes what it tests.
struct FileFailureCase {
    const char* name;
    int exitCode;
    const char* boxText;
};

void PrintTo(const FileFailureCase& c, std::ostream* os) { *os << c.name; }

class DialogFileFailureTest : public DialogTest, public ::testing::WithParamInterface<FileFailureCase> {};

TEST_P(DialogFileFailureTest, FailureIsShownAndNothingStarts)
{
    const FileFailureCase& c = GetParam();
    const std::string name = c.name;
    // The kernel cannot execute a text file without a "#!" line, so this download succeeds and
    // only the start of the installer fails.
    m_server.ServeFile("/OrvaneSetup.exe", name == "Start" ? std::string("no interpreter line\n") : MakeStubInstaller(20000));
    m_server.Start();
    m_app.m_strUrl = m_server.Url("/OrvaneSetup.exe");
    // The first progress is the right moment: the private folder and its placeholder exist, but
    // the delete and rename that follow the download have not happened.
    OnFirstProgress([this, name] {
        std::string folder = FindPrivateFolder();
        // ASSERT macros return from the enclosing function, here only the lambda, which must
        // therefore return void; the dialog runs on afterwards.
        ASSERT_FALSE(folder.empty());
        std::string blocked;
        if (name == "Rename") {
            blocked = folder + kPackage + ".exe";
        } else if (name == "Delete") {
            for (const std::string& entry : m_tmp.List()) {
                // The length check comes first because size() - 4 would wrap on a shorter name and
                // make compare throw.
                if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".tmp") == 0)
                    blocked = m_tmp.Path() + "/" + entry;
            }
            // The placeholder must go before a folder can take its name. This also fails when no
            // ".tmp" file was found, since the path is then empty.
            ASSERT_EQ(::unlink(blocked.c_str()), 0);
        } else {
            return;
        }
        // A folder that is not empty can neither be deleted nor replaced by a file.
        ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
        WriteFile(blocked + "/keep", "x");
    });

    EXPECT_EQ(RunDialog(), c.exitCode);

    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text, c.boxText);
    EXPECT_EQ(m_view.boxes[0].caption, "Wendrel");
    EXPECT_EQ(m_view.boxes[0].type, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(FileExists(m_record));
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogFileFailureTest,
                         ::testing::Values(FileFailureCase{"Delete", kExitFileFailed, "删除文件失败 [OrvaneAutoUpdate]"},
                                           FileFailureCase{"Rename", kExitFileFailed, "重命名文件失败 [OrvaneAutoUpdate]"},
                                           FileFailureCase{"Start", kExitStartFailed, "启动安装程序失败 [OrvaneAutoUpdate]"}),
                         [](const ::testing::TestParamInfo<FileFailureCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ClosingWhileDownloadingCancelsTheWorkerAndStartsNothing)
{
    // The stream has no end, so only the close request below can finish the run.
    m_server.ServeEndlessStream("/endless");
    m_server.Start();
    m_app.m_strUrl = m_server.Url("/endless");
    // Close after five animation ticks, once progress has been shown.
    m_view.closeWhen = [](const RecordingView& view) {
        int ticks = 0;
        // A tick changes the icon alone, so its flags are exactly NIF_ICON; the update that clears
        // the tip carries NIF_TIP and is not counted.
        for (const auto& icon : view.icons)
            ticks += icon.operation == NIM_MODIFY && icon.data.uFlags == NIF_ICON;
        bool progressShown = false;
        for (const auto& texts : view.exchanges)
            progressShown |= !texts.progress.empty();
        return ticks >= 5 && progressShown;
    };

    EXPECT_EQ(RunDialog(), kExitCancelled);

    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_FALSE(FileExists(InstallerPath()));
    EXPECT_TRUE(m_view.boxes.empty());
    // The animation: 131 first, the start tip cleared once, then 132, 130, 131 ...
    const auto& icons = m_view.icons;
    // Adding the icon, five ticks and the one tip change make seven operations even before the
    // delete, so the indexes up to 5 are valid.
    ASSERT_GE(icons.size(), 7u);
    EXPECT_EQ(icons[1].data.hIcon, 131);
    EXPECT_EQ(icons[1].data.uFlags, NIF_ICON);
    EXPECT_EQ(icons[2].data.uFlags, NIF_TIP);
    EXPECT_EQ(icons[2].data.szTip, "");
    EXPECT_EQ(icons[3].data.hIcon, 132);
    EXPECT_EQ(icons[4].data.hIcon, 130);
    EXPECT_EQ(icons[5].data.hIcon, 131);
    EXPECT_EQ(icons[5].data.uFlags, NIF_ICON);  // the tip is cleared only once
    EXPECT_EQ(icons.back().operation, NIM_DELETE);
    EXPECT_FALSE(m_view.paints.empty());
}

// The progress handling without any download: percent, bar and speed.
class DialogProgressTest : public ::testing::Test {
protected:
    // The dialog is never run modally here; the tests call its handlers directly, and time moves
    // only when they set m_nowMs. That field is declared after m_dlg but already has its value
    // when this body installs the clock.
    DialogProgressTest() : m_dlg(m_app, m_view)
    {
        m_dlg.SetClock([this] { return m_nowMs; });
    }

    void Progress(std::uint32_t total, std::uint32_t position)
    {
        m_dlg.OnDownloadProgress(total, static_cast<LPARAM>(position));
    }

    CWendrelApp m_app;
    RecordingView m_view;
    CWendrelDlg m_dlg;
    long long m_nowMs = 0;
};

TEST_F(DialogProgressTest, ReplyWithoutLengthLeavesEverythingAtZero)
{
    // A total of zero means the length is unknown. No percent can be divided out of it, so the
    // handler must show nothing, while painting still works with a bar of width 0.
    Progress(0, 5000);
    EXPECT_EQ(m_dlg.GetPercent(), 0);
    EXPECT_TRUE(m_view.exchanges.empty());
    m_dlg.OnPaint();
    ASSERT_EQ(m_view.paints.size(), 1u);
    EXPECT_EQ(m_view.paints[0].width, 0);
}

TEST_F(DialogProgressTest, PercentIsTruncatedNotClampedAndPaintsTheBar)
{
    // The bar takes 326 pixels at 100 percent and is worked out from the truncated percent: 1 of 3
    // gives 33, then 33 x 326 / 100 = 107, where the exact ratio would give 108. Values above 100
    // are kept, as in 150 and 489. In the last row the percent would be 429496729500, so both
    // results stop at INT_MAX.
    struct Case {
        std::uint32_t total, position;
        int percent;
        int barWidth;
        const char* text;
    } cases[] = {
        {100, 50, 50, 163, "50% (1/1)"},
        {3, 1, 33, 107, "33% (1/1)"},
        {2147483647u, 2147483647u, 100, 326, "100% (1/1)"},
        {100, 150, 150, 489, "150% (1/1)"},
        {1, 0xFFFFFFFFu, INT_MAX, INT_MAX, "2147483647% (1/1)"},
    };
    for (const Case& c : cases) {
        Progress(c.total, c.position);
        EXPECT_EQ(m_dlg.GetPercent(), c.percent) << c.position << "/" << c.total;
        EXPECT_EQ(m_view.exchanges.back().progress, c.text);
        m_dlg.OnPaint();
        const CBarPaint& bar = m_view.paints.back();
        EXPECT_EQ(bar.width, c.barWidth) << c.position << "/" << c.total;
        EXPECT_EQ(bar.x, 90);
        EXPECT_EQ(bar.y, 170);
        EXPECT_EQ(bar.height, 20);
    }
}

TEST_F(DialogProgressTest, SpeedIsSampledAboutOnceASecondWithoutOverflow)
{
    // Speed is the bytes since the last sample x 1000 / the milliseconds since then, taken once a
    // second has passed. The first sample therefore covers everything from time 0.
    m_nowMs = 500;
    Progress(100000000, 1000000);
    EXPECT_EQ(m_dlg.GetSpeed(), 0);  // not yet a second
    m_nowMs = 1500;
    Progress(100000000, 3000000);
    EXPECT_EQ(m_dlg.GetSpeed(), 2000000);  // 3,000,000 bytes in 1.5 s
    EXPECT_EQ(m_view.exchanges.back().speed, "0KB/秒");  // shown at the next refresh
    m_nowMs = 2000;
    Progress(100000000, 4000000);
    // 2000000 / 1024 is 1953.1, cut to 1953. The percent went from 3 to 4, which also refreshes
    // the texts.
    EXPECT_EQ(m_view.exchanges.back().speed, "1953KB/秒");
    EXPECT_EQ(m_dlg.GetSpeed(), 2000000);  // half a second: kept
    m_nowMs = 3000;
    // 1500 ms after the last sample: 12000000 - 3000000 = 9000000 bytes, x 1000 / 1500 = 6000000.
    Progress(100000000, 12000000);
    // 9,000,000 bytes x 1000 would wrap in 32 bits.
    EXPECT_EQ(m_dlg.GetSpeed(), 6000000);
}

TEST_F(DialogProgressTest, TextsAreMadeAgainOnlyWhenPercentOrSpeedChange)
{
    // 1 MiB in 1 KiB messages within one second: 101 distinct percents, 0 to 100.
    const std::uint32_t total = 1u << 20;
    // The first message is 1024 of 1048576 bytes, still 0 percent, yet it must be shown; with 1 to
    // 100 after it that makes 101 exchanges out of 1024 messages.
    for (std::uint32_t position = 1024; position <= total; position += 1024)
        Progress(total, position);
    EXPECT_EQ(m_view.exchanges.size(), 101u);
    EXPECT_EQ(m_view.exchanges.back().progress, "100% (1/1)");
    // A new speed shows on the next message even at the same percent.
    m_nowMs = 2000;
    // The first call samples 1048576 bytes in 2 s, 524288 a second, after the texts were compared,
    // so it shows nothing new. The second call finds the changed speed and adds the one extra
    // exchange, 524288 / 1024 = 512.
    Progress(total, total);
    Progress(total, total);
    EXPECT_EQ(m_view.exchanges.size(), 102u);
    EXPECT_EQ(m_view.exchanges.back().speed, "512KB/秒");
}

TEST(WendrelTextTest, TextsAreVerbatim)
{
    struct Case {
        const char* actual;
        const char* expected;
    } cases[] = {
        {WendrelText::kDialogCaption, "检测下载更新"},
        {WendrelText::kSpeedLabel, "下载速率："},
        {WendrelText::kProgressLabel, "下载进度："},
        {WendrelText::kInvalidAddress, "游戏更新资源地址无效，请验证或者联系客服!"},
        {WendrelText::kInvalidAddressCaption, "系统提示"},
        {WendrelText::kTrayTip, "正在自动更新"},
        {WendrelText::kConnecting, "正在连接...."},
        {WendrelText::kUpdatingFile, "正在更新文件...."},
        {WendrelText::kDeleteFailed, "删除文件失败 [%s]"},
        {WendrelText::kResumePrompt, "\r\n是否尝试继续下载！\r\n"},
        {WendrelText::kResumeCaption, "更新"},
        {WendrelText::kDownloadFailed, "下载文件失败 [%s], 错误代码 [%u]"},
        {WendrelText::kNetworkFailureBox, "可能由于网络原因，%s "},
        {WendrelText::kUpdateFinished, "更新完毕"},
        {WendrelText::kDownloadSucceeded, "下载文件成功 [%s]"},
        {WendrelText::kRenameFailed, "重命名文件失败 [%s]"},
        {WendrelText::kProgressFormat, "%d%c (%d/%d)"},
        {WendrelText::kSpeedFormat, "%dKB/秒"},
        {WendrelText::kSocketInitFailed, "Windows 套接字初始化失败。"},
        {WendrelText::kAcceptHeader, "Accept: */*"},
        {WendrelText::kUserAgentHeader, "User-Agent: AutoUpdate_Orvane"},
        {WendrelText::kUpdateSuffix, ".update"},
        {WendrelText::kTempFilePrefix, "Xml"},
        {WendrelText::kInstallerArg1, "/sp-"},
        {WendrelText::kInstallerArg2, "/silent"},
    };
    // Compares the characters, not the pointers. The placeholders are part of what is fixed:
    // FormatText's arguments must match them in order and type.
    for (const Case& c : cases)
        EXPECT_STREQ(c.actual, c.expected);
    // The percent sign is passed as an argument for "%c", so the format needs no escaped "%%".
    EXPECT_EQ(FormatText(WendrelText::kProgressFormat, 45, '%', 1, 1), "45% (1/1)");
    EXPECT_EQ(FormatText(WendrelText::kSpeedFormat, 2000000 / 1024), "1953KB/秒");
    EXPECT_EQ(FormatText(WendrelText::kRangeHeaderFormat, 40000L), "Range: bytes=40000-");
    // The folder brings its own trailing slash, and the format adds ".exe".
    EXPECT_EQ(FormatText(WendrelText::kInstallerPathFormat, "/tmp/Wendrel-a/", "OrvaneAutoUpdate"),
              "/tmp/Wendrel-a/OrvaneAutoUpdate.exe");
}

}  // namespace
