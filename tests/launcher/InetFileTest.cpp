// Download jobs against a loopback server: bodies, resume, status numbers,
// the exact request headers, cancelling and restarting.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>

#include "LauncherFixture.h"
#include "launcher/InetFile.h"
#include "launcher/InstallerFiles.h"
#include "support/SyncWatcher.h"

using namespace launcher_test;

namespace {

// The syncs of the file that ends at `path` and of its folder, each with
// what `path` held then, in the order made while it lives.
class SyncsOfAFile {
public:
    // The watcher is called with the descriptor at each sync, while the object lives. The global
    // holds a pointer into this object and the lambda holds `this`, so the object must stay where
    // it was built, and a second one alive at the same time would take over the first one's place.
    SyncsOfAFile(const std::string& folder, const std::string& path) : m_path(path)
    {
        m_watcher = [this](int fd) {
            struct stat synced;
            // Records the inode, not a name: a file synced under a temporary name and then renamed
            // keeps its inode, and so can still be recognised afterwards.
            if (::fstat(fd, &synced) == 0)
                m_seen.push_back({synced.st_ino, S_ISDIR(synced.st_mode) != 0, HeldAtPath()});
        };
        struct stat info;
        // The folder exists beforehand, so its inode can be read now; 0 marks one that could not
        // be read.
        m_folder = ::stat(folder.c_str(), &info) == 0 ? info.st_ino : 0;
        g_syncWatcher = &m_watcher;
    }
    ~SyncsOfAFile() { g_syncWatcher = nullptr; }

    // "the file while it held ..." / "the folder while the file held ...".
    std::vector<std::string> Syncs() const
    {
        struct stat written;
        // Looked up only now, because the file standing at the path at the end may not have had
        // that name when it was synced.
        const ino_t file = ::stat(m_path.c_str(), &written) == 0 ? written.st_ino : 0;
        std::vector<std::string> syncs;
        for (const Seen& seen : m_seen) {
            // Syncs of other files, such as the download itself, match neither inode and are left
            // out.
            if (seen.folder && seen.inode == m_folder)
                syncs.push_back("the folder while the file held " + seen.held);
            else if (!seen.folder && seen.inode == file)
                syncs.push_back("the file while it held " + seen.held);
        }
        return syncs;
    }

private:
    struct Seen {
        ino_t inode;
        bool folder;
        std::string held;
    };
    // Tells a missing file from an empty one: the first gives the word nothing, the second a pair
    // of quotes.
    std::string HeldAtPath() const { return FileExists(m_path) ? "\"" + ReadFile(m_path) + "\"" : "nothing"; }

    std::string m_path;
    ino_t m_folder = 0;
    std::function<void(int)> m_watcher;
    std::vector<Seen> m_seen;
};

// A message of the tests' own, in the range left to applications, used to mark a moment in the
// window's queue.
constexpr UINT WM_TEST_MARKER = WM_USER + 1;

struct Progress {
    std::uint32_t total;
    std::uint32_t position;
};

struct RunResult {
    std::vector<Progress> progress;
    WPARAM doneWParam = 0;
    LPARAM doneLParam = 0;
    bool done = false;
    std::vector<UINT> order;  // every message in arrival order
    // The end message packs two numbers into wParam: the status in the low word and the kind in
    // the high word. A wParam of 0x20000 reads as status 0 and kind 2.
    unsigned Status() const { return LoWord(doneWParam); }
    unsigned Kind() const { return HiWord(doneWParam); }
};

class InetFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // curl's global setup has to be done before worker threads use it, so it runs once for the
        // suite. The no_proxy entry keeps loopback requests away from any proxy named in the
        // environment.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        setenv("no_proxy", "127.0.0.1", 1);
    }

    void SetUp() override { m_localPath = m_folder.Path() + "/XmlTEST.tmp"; }

    // With total and offset left at 0 the job is a fresh download; a resume passes the size known
    // so far and the number of bytes already on disk.
    std::unique_ptr<CInetFile> MakeJob(const std::string& url, int total = 0, int offset = 0)
    {
        auto job = std::make_unique<CInetFile>();
        job->m_bStatusCallback = true;
        job->m_strUrl = url;
        job->m_strLocalPath = m_localPath;
        job->m_strName = "OrvaneAutoUpdate";
        job->m_hNotifyWnd = &m_window;
        job->m_nTotal = total;
        job->m_nResumeOffset = offset;
        job->m_nConnectTimeout = 5;
        // Short timeouts let the tests of stalled replies end quickly. Tests that hold a reply on
        // purpose raise this one.
        job->m_nStallTimeout = 1;
        return job;
    }

    // Takes messages until a job's end message arrives.
    RunResult Collect(int doneMessages = 1)
    {
        RunResult result;
        // A job that does not end makes the test fail after 20 seconds instead of hanging it;
        // `done` then stays false.
        auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (doneMessages > 0 && std::chrono::steady_clock::now() < giveUp) {
            MSG msg;
            // The short wait lets the loop look at the deadline again even when no message comes.
            if (m_window.GetMessage(&msg, 100ms) != GetMessageResult::kMessage)
                continue;
            result.order.push_back(msg.message);
            if (msg.message == WM_DOWNLOAD_PROGRESS) {
                result.progress.push_back(
                    {static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam)});
            } else if (msg.message == WM_DOWNLOAD_DONE) {
                // When several ends are awaited, the values of the last one remain.
                result.doneWParam = msg.wParam;
                result.doneLParam = msg.lParam;
                result.done = true;
                --doneMessages;
            }
        }
        return result;
    }

    RunResult RunJob(CInetFile& job)
    {
        // Messages are collected before Wait(), so a job that hangs is met by the time limit in
        // Collect(). Wait() then makes sure the worker is finished before the test reads the job's
        // fields or files.
        EXPECT_TRUE(job.Restart());
        RunResult result = Collect();
        job.Wait();
        EXPECT_TRUE(result.done);
        return result;
    }

    std::string Target() const { return m_localPath + ".update"; }

    TempFolder m_folder;
    LoopbackServer m_server;
    CMessageWindow m_window;
    std::string m_localPath;
};

TEST_F(InetFileTest, DownloadsWholeBodyWithProgressPerBlockAndExactHeaders)
{
    const std::string body = MakeBody(100000);
    m_server.ServeFile("/setup.exe", body);
    m_server.Start();
    auto job = MakeJob(m_server.Url("/setup.exe"));

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), 0u);
    EXPECT_EQ(run.Kind(), 2u);
    EXPECT_EQ(run.doneLParam, reinterpret_cast<LPARAM>(job.get()));
    EXPECT_EQ(ReadFile(Target()), body);
    EXPECT_FALSE(FileExists(m_localPath));  // the job writes only "<local>.update"
    EXPECT_EQ(job->m_nTotal, 100000);
    EXPECT_EQ(job->m_nPosition, 100000);
    // Rounds up to whole blocks: 100000 bytes are 97 blocks of 1024 and one of 672, so 98 messages
    // are expected.
    ASSERT_EQ(run.progress.size(), (body.size() + 1023) / 1024);
    std::uint32_t last = 0;
    for (const Progress& p : run.progress) {
        EXPECT_EQ(p.total, 100000u);
        EXPECT_GT(p.position, last);
        // Together with the check above, this bounds each step to between 1 and 1024 bytes, so no
        // block is reported twice or merged with the next.
        EXPECT_LE(p.position - last, 1024u);
        last = p.position;
    }
    EXPECT_EQ(last, 100000u);
    // Progress may not arrive after the end, since the window may drop the job once it sees that
    // message.
    EXPECT_EQ(run.order.back(), WM_DOWNLOAD_DONE);

    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    EXPECT_EQ(requests[0].Header("User-Agent"), "AutoUpdate_Orvane");
    // Setting the agent in two ways could send the header twice, which the value alone would not
    // show.
    EXPECT_EQ(requests[0].headers.count("User-Agent"), 1u);
    EXPECT_FALSE(requests[0].HasHeader("Range"));
}

TEST_F(InetFileTest, ReplyWithoutLengthKeepsTotalZero)
{
    const std::string body = MakeBody(20000);
    // A chunked reply carries no Content-Length, so the job cannot know the size and reports 0 in
    // every progress message.
    m_server.ServeChunked("/setup.exe", body);
    m_server.Start();
    auto job = MakeJob(m_server.Url("/setup.exe"));

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), 0u);
    EXPECT_EQ(ReadFile(Target()), body);
    ASSERT_FALSE(run.progress.empty());
    for (const Progress& p : run.progress)
        EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(run.progress.back().position, 20000u);
}

TEST_F(InetFileTest, Resume206AppendsAndKeepsTheFirstTotal)
{
    const std::string body = MakeBody(100000);
    m_server.ServeFile("/setup.exe", body);
    m_server.Start();
    WriteFile(Target(), body.substr(0, 40000));
    auto job = MakeJob(m_server.Url("/setup.exe"), 100000, 40000);
    // The validator has to be there too: a partial file without one is not resumed but fetched
    // again from the start.
    WriteFile(job->GetValidatorPath(), ETagOf(body));

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), 0u);
    EXPECT_EQ(ReadFile(Target()), body);
    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=40000-");
    EXPECT_EQ(requests[0].Header("If-Range"), ETagOf(body));
    EXPECT_FALSE(FileExists(job->GetValidatorPath())) << "a whole file needs no validator";
    ASSERT_FALSE(run.progress.empty());
    // Counting goes on from the bytes on disk, so the first block ends at 40000 + 1024 = 41024.
    EXPECT_EQ(run.progress.front().position, 40000u + 1024u);
    for (const Progress& p : run.progress)
        EXPECT_EQ(p.total, 100000u);  // not the 60000 of the partial reply
}

// What stands at the partial download's name but a regular file of this
// user's (a FIFO, with or without a reader, a link) is refused at once in a
// line naming it, the job ending with status 7: never written through,
// never waited on.
TEST_F(InetFileTest, AnOddFileAtThePartialDownloadIsRefusedNeverWaitedOn)
{
    m_server.ServeFile("/setup.exe", MakeBody(20000));
    m_server.Start();
    const std::string elsewhere = m_folder.Path() + "/elsewhere";
    const struct {
        const char* name;
        const char* made; // "fifo", "fifo with a reader", "link"
        const char* what;
    } cases[] = {{"a FIFO without a reader", "fifo", " is a FIFO owned by "},
                 {"a FIFO with a reader", "fifo with a reader", " is a FIFO owned by "},
                 {"a link", "link", " is a symbolic link owned by "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(Target().c_str());
        // Rewritten for each case, so a write through the link in the last one would show as
        // changed content.
        WriteFile(elsewhere, "kept");
        const std::string made = c.made;
        if (made == "link")
            ASSERT_EQ(::symlink(elsewhere.c_str(), Target().c_str()), 0);
        else
            ASSERT_EQ(::mkfifo(Target().c_str(), 0600), 0);
        // With O_NONBLOCK a FIFO opens for reading even without a writer. Its presence means that
        // opening the FIFO for writing would succeed at once, so this case shows that the refusal
        // does not depend on the open blocking.
        const int reader = made == "fifo with a reader" ? ::open(Target().c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto job = MakeJob(m_server.Url("/setup.exe"));

        ::testing::internal::CaptureStderr();
        // RunJob() is not used here because its Wait() would hang on a job stuck in the open; the
        // test has to get the chance to free it first.
        ASSERT_TRUE(job->Restart());
        RunResult run = Collect();
        // A job held at the open is let go, so that the test ends.
        const int unblocking = run.done || made == "link" ? -1 : ::open(Target().c_str(), O_RDONLY | O_NONBLOCK);
        job->Wait();
        // Read after the worker has ended, so its whole output is included.
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Either descriptor may be -1, when the case did not need it.
        for (int fd : {reader, unblocking}) {
            if (fd >= 0)
                ::close(fd);
        }

        EXPECT_TRUE(run.done) << "the job waited at the open";
        EXPECT_EQ(run.Status(), 7u);
        EXPECT_NE(err.find("-----Wendrel: cannot open the download: " + Target() + c.what), std::string::npos) << err;
        EXPECT_NE(err.find(", not a regular file----"), std::string::npos) << err;
        EXPECT_EQ(ReadFile(elsewhere), "kept");
    }
}

TEST_F(InetFileTest, ResumeOfAFileOfUnknownSizeEndsComplete)
{
    // The first run had no length, so the partial reply's length becomes the
    // total; the file is still whole when the partial reply is.
    const std::string body = MakeBody(60000);
    m_server.ServeFile("/setup.exe", body);
    m_server.Start();
    WriteFile(Target(), body.substr(0, 40000));
    auto job = MakeJob(m_server.Url("/setup.exe"), 0, 40000);
    WriteFile(job->GetValidatorPath(), ETagOf(body));

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), 0u);
    // The partial reply covers bytes 40000 to 59999, a length of 20000. The position counts the
    // whole file, so it ends above the total, and this must not be taken for an error.
    EXPECT_EQ(job->m_nTotal, 20000);
    EXPECT_EQ(job->m_nPosition, 60000);
    EXPECT_EQ(ReadFile(Target()), body);
}

TEST_F(InetFileTest, ResumeAnswered200RewritesFromTheStart)
{
    const std::string body = MakeBody(50000);
    m_server.ServeIgnoringRange("/setup.exe", body);
    m_server.Start();
    // Filler that does not occur in the body at this length, so any of it left in the target would
    // show in the comparison.
    WriteFile(Target(), std::string(30000, 'x'));
    auto job = MakeJob(m_server.Url("/setup.exe"), 50000, 30000);
    WriteFile(job->GetValidatorPath(), ETagOf(body));

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), 0u);
    EXPECT_EQ(ReadFile(Target()), body);
    ASSERT_FALSE(run.progress.empty());
    // A first position of 1024, not 31024, shows that the count was set back along with the file.
    EXPECT_EQ(run.progress.front().position, 1024u);
}

// A partial file is continued only while the server still has the version
// it came from; any other version comes back whole, never spliced on.
TEST_F(InetFileTest, ResumeContinuesOnlyTheVersionThePartialCameFrom)
{
    const std::string first = MakeBody(50000);
    // Reversed and 9000 bytes longer, so a splice of the two versions would differ from both in
    // content, and a total kept from the old one would differ in size: 50000 against 59000.
    const std::string changed = std::string(first.rbegin(), first.rend()) + MakeBody(9000);
    const std::string date1 = "Tue, 15 Dec 2026 10:00:00 GMT";
    const std::string date2 = "Tue, 15 Dec 2026 11:00:00 GMT";
    using Version = LoopbackServer::FileVersion;
    struct Case {
        const char* name;
        std::string kept;  // the validator beside the partial, "" for none
        Version served;
        bool asksRange;
        unsigned status;
        std::string file;  // what the target holds at the end
    };
    const std::string head = first.substr(0, 20000);
    // The validator goes out in If-Range. If it still matches, the server sends the rest; if not,
    // the whole new file comes with status 0. Without a validator no range is asked for. In the
    // last case the server sends a range of the changed file all the same: the job notices the
    // other version, ends with status 6 and leaves the 20000 bytes as they were.
    const Case cases[] = {
        {"SameETag", ETagOf(first), Version{first, ETagOf(first)}, true, 0, first},
        {"ChangedETag", ETagOf(first), Version{changed, ETagOf(changed)}, true, 0, changed},
        {"SameDate", date1, Version{first, "", date1}, true, 0, first},
        {"ChangedDate", date1, Version{changed, "", date2}, true, 0, changed},
        {"NoValidatorKept", "", Version{changed, ETagOf(changed)}, false, 0, changed},
        {"ServerIgnoringIfRange", ETagOf(first), Version{changed, ETagOf(changed), "", std::string::npos, true}, true, 6, head},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own per case keeps the request list down to the one request being
        // checked.
        LoopbackServer server;
        server.ServeVersions("/setup.exe", {c.served});
        server.Start();
        WriteFile(Target(), head);
        auto job = MakeJob(server.Url("/setup.exe"), static_cast<int>(first.size()), static_cast<int>(head.size()));
        // The cases share a folder, so a validator from the case before has to be removed.
        if (c.kept.empty())
            ::unlink(job->GetValidatorPath().c_str());
        else
            WriteFile(job->GetValidatorPath(), c.kept);

        RunResult run = RunJob(*job);

        EXPECT_EQ(run.Status(), c.status);
        // Compared inside EXPECT_TRUE so that a failure prints a size and not tens of thousands of
        // bytes.
        EXPECT_TRUE(ReadFile(Target()) == c.file) << "the target holds " << ReadFile(Target()).size() << " bytes";
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].HasHeader("Range"), c.asksRange);
        // An absent header reads as an empty string, so this also checks that If-Range is not sent
        // without Range.
        EXPECT_EQ(requests[0].Header("If-Range"), c.asksRange ? c.kept : "");
        if (c.status == 0) {
            EXPECT_EQ(job->m_nTotal, static_cast<int>(c.file.size())) << "a whole file is its own total";
            ASSERT_FALSE(run.progress.empty());
            EXPECT_EQ(run.progress.back().total, c.file.size());
        }
    }
}

// The first attempt's reply leaves its validator beside the partial file: a
// strong ETag, else Last-Modified (a weak ETag may not stand in If-Range).
TEST_F(InetFileTest, CutDownloadKeepsItsValidatorBesideThePartialFile)
{
    const std::string body = MakeBody(60000);
    const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
    using Version = LoopbackServer::FileVersion;
    struct Case {
        const char* name;
        Version served;
        std::string kept;  // "" for none
    };
    // Each reply is cut after 30000 of its 60000 bytes. In the second case the W/ prefix marks the
    // ETag as weak, so the date is kept instead; with neither, no validator may remain.
    const Case cases[] = {
        {"StrongETag", Version{body, "\"v1\"", date, 30000}, "\"v1\""},
        {"WeakETagAndDate", Version{body, "W/\"v1\"", date, 30000}, date},
        {"DateOnly", Version{body, "", date, 30000}, date},
        {"Neither", Version{body, "", "", 30000}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.ServeVersions("/setup.exe", {c.served});
        server.Start();
        // Stands for an earlier download of another version. Were it to survive, the next resume
        // would offer it for bytes it does not describe.
        WriteFile(m_folder.Path() + "/XmlTEST.tmp.update.validator", "\"left over\"");
        auto job = MakeJob(server.Url("/setup.exe"));

        // A power loss leaves the old validator or the new one whole: the
        // new one's bytes reach the disk before its name, the name before
        // the download goes on.
        SyncsOfAFile syncs(m_folder.Path(), job->GetValidatorPath());
        RunResult run = RunJob(*job);
        // When nothing is kept, no validator is written, so there are no syncs to compare.
        if (!c.kept.empty()) {
            // The left-over validator is gone before the request.
            EXPECT_EQ(syncs.Syncs(), (std::vector<std::string>{"the file while it held nothing",
                                                               "the folder while the file held \"" + c.kept + "\""}));
        }

        // The body ended before its announced length; what did arrive is kept for a later resume.
        EXPECT_EQ(run.Status(), 50u);
        EXPECT_EQ(ReadFile(Target()), body.substr(0, 30000));
        EXPECT_EQ(FileExists(job->GetValidatorPath()), !c.kept.empty());
        EXPECT_EQ(ReadFile(job->GetValidatorPath()), c.kept);
    }
}

struct EndCase {
    const char* name;
    // A function and not a string, because the ports are known only once the server and the
    // refusing port exist.
    std::function<std::string(LoopbackServer&, int refusedPort)> url;
    int expectedStatus;
    bool reachesServer;
    bool keepsExistingFile;  // a file already there stays as it was
};

// Lets a failing case be reported by its name; the function member has no readable form.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class InetFileEndTest : public InetFileTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(InetFileEndTest, EndsWithItsStatusNumber)
{
    const EndCase& c = GetParam();
    const std::string body = MakeBody(50000);
    m_server.ServeStatus("/missing", 404);
    m_server.ServeCutShort("/short", body, 20000);
    m_server.ServeStalledOnce("/stall", body, 20000);
    m_server.ServeWrongRange("/wrongrange", body, 100);
    m_server.ServeHugeLength("/huge");
    m_server.ServeFile("/setup.exe", body);
    m_server.ServeRedirect("/moved", "/setup.exe");
    m_server.Start();
    // Lives until the end of the test, so the port goes on refusing while the job connects.
    RefusingPort refused;
    const std::string before = "partial download";
    if (c.keepsExistingFile)
        WriteFile(Target(), before);
    // The wrong-range case asks for a resume from 16 bytes (the file above).
    auto job = MakeJob(c.url(m_server, refused.Port()), 0, c.keepsExistingFile ? static_cast<int>(before.size()) : 0);
    // Without a validator the job would ask for the whole file and the wrong-range reply would not
    // be tested.
    if (c.keepsExistingFile)
        WriteFile(job->GetValidatorPath(), "\"kept\"");

    RunResult run = RunJob(*job);

    EXPECT_EQ(run.Status(), static_cast<unsigned>(c.expectedStatus));
    EXPECT_EQ(run.doneLParam, reinterpret_cast<LPARAM>(job.get()));
    // A URL that cannot be parsed, or a connection that fails, must end the job with no request
    // seen.
    EXPECT_EQ(m_server.RequestCount() > 0, c.reachesServer);
    if (c.keepsExistingFile) {
        // A reply that is refused must be refused before the target is opened for rewriting, or
        // the bytes of the earlier attempt would be lost.
        EXPECT_EQ(ReadFile(Target()), before);
        EXPECT_TRUE(run.progress.empty());
    }
}

// The numbers fall into groups: 1 for a URL that is not accepted, 2 for a failed connection or a
// length too large for the 32-bit counters, 6 for a reply that cannot be used, 50 for a body that
// stops early or stalls, and 0 for success, reached here through a redirect.
INSTANTIATE_TEST_SUITE_P(
    Cases, InetFileEndTest,
    ::testing::Values(
        EndCase{"NotFound", [](LoopbackServer& s, int) { return s.Url("/missing"); }, 6, true, true},
        EndCase{"NotAUrl", [](LoopbackServer&, int) { return std::string("not a url"); }, 1, false, false},
        EndCase{"FtpScheme", [](LoopbackServer& s, int) { return "ftp://127.0.0.1:" + std::to_string(s.Port()) + "/setup.exe"; }, 1, false, false},
        EndCase{"PortZero", [](LoopbackServer&, int) { return std::string("http://127.0.0.1:0/setup.exe"); }, 1, false, false},
        EndCase{"EmptyHost", [](LoopbackServer&, int) { return std::string("http:///setup.exe"); }, 1, false, false},
        EndCase{"RefusedPort", [](LoopbackServer&, int port) { return "http://127.0.0.1:" + std::to_string(port) + "/setup.exe"; }, 2, false, false},
        EndCase{"BodyCutShort", [](LoopbackServer& s, int) { return s.Url("/short"); }, 50, true, false},
        EndCase{"Stall", [](LoopbackServer& s, int) { return s.Url("/stall"); }, 50, true, false},
        EndCase{"PartialReplyFromWrongOffset", [](LoopbackServer& s, int) { return s.Url("/wrongrange"); }, 6, true, true},
        EndCase{"LengthBeyond32Bits", [](LoopbackServer& s, int) { return s.Url("/huge"); }, 2, true, false},
        EndCase{"RedirectIsFollowed", [](LoopbackServer& s, int) { return s.Url("/moved"); }, 0, true, false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(InetFileTest, HttpsIsAcceptedButAnUntrustedCertificateFailsVerification)
{
    // A self-signed certificate for 127.0.0.1: right host, no trusted issuer.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    ASSERT_TRUE(key && cert);
    // X.509 versions are stored less one, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Valid from now for 3600 seconds, so the dates are not the reason for the failure.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last, because the signature covers all the fields set above.
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

    httplib::SSLServer server(cert.get(), key.get());
    ASSERT_TRUE(server.is_valid());
    // Written on a server thread and read by the test, hence atomic.
    std::atomic<bool> served{false};
    server.Get("/setup.exe", [&](const httplib::Request&, httplib::Response& res) {
        served = true;
        res.set_content("installer", "application/octet-stream");
    });
    // Binding first gives the port number before the listening thread starts.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    ASSERT_TRUE(waitUntil([&] { return server.is_running(); }));
    auto job = MakeJob("https://127.0.0.1:" + std::to_string(port) + "/setup.exe");

    RunResult run = RunJob(*job);

    // stop() makes the listening call return, so the join cannot wait for ever.
    server.stop();
    listener.join();
    EXPECT_EQ(run.Status(), 2u);  // not 1: the scheme is accepted
    // The failure has to come during the handshake: no request may be sent and no file created.
    EXPECT_FALSE(served.load());
    EXPECT_FALSE(FileExists(Target()));
}

TEST_F(InetFileTest, DeletingRunningJobEndsItWithStatus8AndStillPostsItsEnd)
{
    m_server.ServeEndlessStream("/endless");
    m_server.Start();
    CInetFiles queue;
    // Ownership passes to the queue, which ends and deletes the job in Remove().
    CInetFile* job = MakeJob(m_server.Url("/endless")).release();
    // Long enough that a stall cannot be what ends the job.
    job->m_nStallTimeout = 30;
    queue.Add(job);
    ASSERT_TRUE(job->Restart());
    MSG msg;
    // A progress message proves that the worker is in the middle of the body, so the removal
    // interrupts a transfer and not a job that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return m_window.PeekMessage(&msg) && msg.message == WM_DOWNLOAD_PROGRESS; }));

    queue.Remove(job);  // waits for the worker

    EXPECT_EQ(queue.GetCount(), 0);
    RunResult rest;
    // Remove() returns only after the worker has ended, so the end message is already queued and
    // there is no need to wait.
    while (m_window.PeekMessage(&msg)) {
        if (msg.message == WM_DOWNLOAD_DONE) {
            rest.done = true;
            rest.doneWParam = msg.wParam;
            rest.doneLParam = msg.lParam;
        }
    }
    ASSERT_TRUE(rest.done);
    EXPECT_EQ(rest.Status(), 8u);
    // The job is deleted by now; its address is compared as a number and not followed.
    EXPECT_EQ(rest.doneLParam, reinterpret_cast<LPARAM>(job));
}

TEST_F(InetFileTest, SecondRestartWaitsUntilTheFirstRunIsOver)
{
    const std::string body = MakeBody(30000);
    m_server.ServeStalledOnce("/held", body, 5000);
    // Posted from the server into the queue that also receives the job's messages, so requests and
    // ends can be put in one order. Set before Start() so that the first request is not missed.
    m_server.OnRequest([this](const LoopbackServer::SeenRequest&) { m_window.PostMessage(WM_TEST_MARKER); });
    m_server.Start();
    auto job = MakeJob(m_server.Url("/held"));
    // The first run has to be held by the server until Release(), not ended by its own timeout.
    job->m_nStallTimeout = 30;

    ASSERT_TRUE(job->Restart());
    ASSERT_TRUE(waitUntil([&] { return m_server.RequestCount() == 1; }));
    // Runs on its own thread because the call blocks while the first run is active.
    auto second = std::async(std::launch::async, [&] { return job->Restart(); });
    // A timeout here means that the second call is still waiting, as it should be while the server
    // holds the first reply.
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    // Lets the held reply go on, so the first run can end and the second begin.
    m_server.Release();

    EXPECT_TRUE(second.get());
    // Both ends are awaited; the status checked below is that of the second run.
    RunResult runs = Collect(2);
    job->Wait();
    EXPECT_EQ(job->m_nStartCount, 2);
    EXPECT_EQ(runs.Status(), 0u);
    EXPECT_EQ(ReadFile(Target()), body);
    // The second request reached the server only after the first run had ended.
    std::vector<UINT> ends;
    // Progress messages are dropped, as their number does not matter here.
    for (UINT message : runs.order) {
        if (message == WM_DOWNLOAD_DONE || message == WM_TEST_MARKER)
            ends.push_back(message);
    }
    EXPECT_EQ(ends, (std::vector<UINT>{WM_TEST_MARKER, WM_DOWNLOAD_DONE, WM_TEST_MARKER, WM_DOWNLOAD_DONE}));
}

TEST(InternetUrlTest, SplitsServerPortAndObject)
{
    // The accepted forms show the defaults: port 80 or 443 by scheme, which may be in capitals,
    // and "/" for a missing path, also in front of a bare query. User data and the fragment are
    // removed, and an IPv6 host keeps its brackets. Refused are other schemes, a missing scheme,
    // ports above 65535 or not numeric, and a space in the host.
    struct Case {
        const char* url;
        bool ok;
        const char* server;
        unsigned port;
        const char* object;
    } cases[] = {
        {"http://example.org/a/b.exe?x=1", true, "example.org", 80, "/a/b.exe?x=1"},
        {"HTTP://example.org:8080", true, "example.org", 8080, "/"},
        {"https://example.org/f", true, "example.org", 443, "/f"},
        {"http://[::1]:81/f#sha256=00", true, "[::1]", 81, "/f"},
        {"http://user:pw@host/f", true, "host", 80, "/f"},
        {"http://host?q", true, "host", 80, "/?q"},
        {"ftp://host/f", false, "", 0, ""},
        {"http://host:65536/f", false, "", 0, ""},
        {"http://host:x/f", false, "", 0, ""},
        {"http://ho st/f", false, "", 0, ""},
        {"//host/f", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        CInternetUrl url;
        ASSERT_EQ(ParseInternetUrl(c.url, &url), c.ok) << c.url;
        // A refused URL has no parts to compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(url.server, c.server) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.object, c.object) << c.url;
    }
}

}  // namespace

// The record naming the installer's process is whole after a power loss too:
// a cut one would keep its folder for ever.
TEST(InstallerRecordTest, TheRecordIsSyncedBeforeItsNameAndTheFolderAfterIt)
{
    TempFolder folder;
    // Created before the record is written, because only syncs made during its life are seen.
    SyncsOfAFile syncs(folder.Path(), folder.Path() + "/installer.pid");
    // Above the largest pid_max the kernel allows: no process has it, so the
    // record holds the number alone (a running one's start would follow it).
    constexpr pid_t kNoSuchProcess = 4194305;
    RecordInstallerProcess(folder.Path() + "/", kNoSuchProcess);
    // The number is synced while nothing stands at the final name, and the folder once the name is
    // there. A power loss between the two leaves either no record or a whole one.
    EXPECT_EQ(syncs.Syncs(), (std::vector<std::string>{"the file while it held nothing",
                                                       "the folder while the file held \"4194305\n\""}));
}
