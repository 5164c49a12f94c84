// A download job: one HTTP GET on a worker thread of its own, written into the
// temporary folder, optionally continuing a partial file with a "Range" request.
// A partial file is continued only under "If-Range" with the validator (ETag,
// else Last-Modified) its first reply carried, kept beside it: a file changed
// on the server comes back whole instead of being spliced onto the old head.
// The job reports only by posting two messages to its notify window.
#pragma once

#include <atomic>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/DovrinThread.h"
#include "launcher/MessageWindow.h"

// wParam total, lParam position; after every block written.
constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 100;
// wParam kind << 16 | status, lParam the job; once at the end of every run.
constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 101;

// Splits an address the way the download needs it. False when it is no URL or
// its scheme is neither http nor https.
struct CInternetUrl {
    std::string scheme;  // lower case
    std::string server;
    std::string object;  // path and query, "/" when none
    unsigned port = 80;
};
bool ParseInternetUrl(const std::string& url, CInternetUrl* parsed);

// The validator kept beside a partial download (read at each resume): ""
// when there is none or it is not one (printable ASCII, at most 256 bytes).
std::string ReadKeptValidator(const std::string& path);

class CInetFile : public CDovrinThread {
public:
    enum Status : int {
        kStatusComplete = 0,
        kStatusBadUrl = 1,
        kStatusInternetError = 2,
        kStatusHttpError = 6,
        kStatusFileError = 7,
        kStatusCancelled = 8,
        kStatusTimeout = 50,
    };
    // The only kind the launcher creates: an update file, written to local path + ".update".
    static constexpr int kKindUpdate = 2;

    // A failure of the job's own; thrown and caught inside the worker only.
    class CInetFileException : public std::exception {
    public:
        explicit CInetFileException(int status) : m_nStatus(status) {}
        const char* what() const noexcept override { return "download job failure"; }
        int m_nStatus;
    };

    CInetFile();
    // Cancels a running body and waits for it to end.
    ~CInetFile() override;

    // Waits for a previous run to end, then starts a new one.
    bool Restart();
    [[noreturn]] static void ThrowError(int status);

    // The file the body goes to.
    std::string GetTargetPath() const;
    // Beside the target: the validator of the reply that wrote it, while one is known.
    std::string GetValidatorPath() const;

    // One exchange as libcurl hands it over, without a connection: each
    // header line as received (status lines included), then the body in
    // pieces, through the checks a download makes; the status the job ends
    // with when the connection then closes cleanly. On the calling thread.
    int ReceiveReply(const std::vector<std::string>& headerLines, const std::vector<std::string>& bodyPieces);

    // Filled by the dialog before the job starts; read back by it after the job's end.
    bool m_bStatusCallback = false;  // status notifications are ignored either way
    int m_nKind = kKindUpdate;
    std::string m_strLocalPath;
    std::string m_strName;
    std::string m_strUrl;
    HWND m_hNotifyWnd = nullptr;
    std::atomic<bool> m_bCancel{false};
    int m_nStartCount = 0;
    int m_nPosition = 0;
    int m_nTotal = 0;
    int m_nResumeOffset = 0;
    // The validator the partial file was written under; read by Run when resuming.
    std::string m_strResumeValidator;
    int m_nHttpCode = 0;  // status of the last final reply, 0 before one arrived
    bool m_bLaunch = false;
    std::string m_strInstallerPath;
    // Seconds; from WENDREL_CONNECT_TIMEOUT and WENDREL_STALL_TIMEOUT, else 60.
    int m_nConnectTimeout;
    int m_nStallTimeout;

protected:
    void Run() override;

private:
    int Download();
};

// The dialog's job queue. It owns its jobs: removing a job deletes it, which
// waits for its worker; the worker never takes this lock.
class CInetFiles {
public:
    CInetFiles() = default;
    CInetFiles(const CInetFiles&) = delete;
    CInetFiles& operator=(const CInetFiles&) = delete;
    virtual ~CInetFiles();

    void Add(CInetFile* job);
    int GetCount();
    CInetFile* GetHead();
    void Remove(CInetFile* job);

private:
    std::list<CInetFile*> m_jobs;
    std::mutex m_lock;
};
