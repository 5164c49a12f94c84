// The launcher's progress dialog: it queues the installer's download job,
// starts it from a timer, shows progress and speed, offers to resume a download
// that timed out, and at the end verifies, renames and starts the installer.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>

#include "launcher/Dialog.h"
#include "launcher/InetFile.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelView.h"

class CWendrelApp;

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 102;
constexpr UINT ID_START_DOWNLOAD = 1005;
constexpr UINT ID_NO_ACTION = 1004;
constexpr UINT kTimerStartJob = 1000;
constexpr UINT kTimerAnimate = 1001;

// The launcher's exit codes.
enum WendrelExitCode : int {
    kExitInstallerStarted = 0,
    kExitInvalidCommandLine = 1,  // also an invalid address or package name
    kExitDownloadFailed = 2,
    kExitFileFailed = 3,  // a local file call failed: a delete, a rename, reading the download
    kExitVerifyFailed = 4,
    kExitStartFailed = 5,
    kExitCancelled = 6,
    kExitInstallerRunning = 7,  // an installer of an earlier launch still runs
    kExitInstallerCannotTell = 8,  // whether one still runs cannot be read: none is started
};

class CWendrelDlg : public CDialog {
public:
    CWendrelDlg(const CWendrelApp& app, IWendrelView& view);
    // A run that did not start its installer leaves no private folder behind.
    ~CWendrelDlg() override;

    bool OnInitDialog() override;
    bool DestroyWindow() override;

    void OnStartDownload();
    void OnTimer(UINT id);
    LRESULT OnDownloadProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnDownloadDone(WPARAM wParam, LPARAM lParam);
    void OnPaint();

    void SetStatusText(const std::string& text);
    void UpdateProgressTexts();
    void ResumeDownload(int total, int offset, const std::string& localPath, const std::string& name,
                        const std::string& installerPath);
    void FinishDownloadedFile(CInetFile* job);

    int GetExitCode() const { return m_nExitCode; }
    pid_t GetInstallerPid() const { return m_installerPid; }
    int GetPercent() const { return m_nPercent; }
    int GetSpeed() const { return m_nSpeed; }
    int GetJobCount() const { return m_nJobCount; }
    int GetRunningJobs() const { return m_nRunningJobs; }
    const std::string& GetProgressText() const { return m_strProgress; }
    const std::string& GetSpeedText() const { return m_strSpeed; }
    const std::string& GetStatusText() const { return m_strStatus; }
    const std::string& GetPrivateFolder() const { return m_strFolder; }
    // Milliseconds of a monotonic clock; replaceable for tests.
    void SetClock(std::function<long long()> clockMs) { m_clockMs = std::move(clockMs); }

    // Picks the notification-area animation frame; shared by the whole process.
    static int s_nTrayFrame;

protected:
    LRESULT WindowProc(const MSG& msg) override;
    bool PollUserClose() override { return m_view.PollClose(); }

private:
    bool IsAddressValid();
    void UpdateData();
    CInetFile* CreateJob(int total, int offset, const std::string& localPath, const std::string& name,
                         const std::string& installerPath);
    // `box` is the message's format: the network's or a local failure's.
    void ReportDownloadFailure(const std::string& name, unsigned status, const char* box);
    // The launch starts no installer: an earlier one runs, or its record
    // cannot tell whether it does (a line has said why).
    void ReportInstallerRunning(const std::string& name, EarlierInstaller earlier);
    void ReportFileFailure(const char* format, const std::string& name, int exitCode);

    const CWendrelApp& m_app;
    IWendrelView& m_view;
    int m_nPercent = 0;
    long long m_nLastSampleMs = 0;
    int m_nBytesAtSample = 0;
    int m_nSpeed = 0;
    int m_nShownPercent = -1;  // what the progress texts show, -1 before the first
    int m_nShownSpeed = -1;
    int m_nJobCount = 0;
    int m_nJobsFinished = 0;
    int m_nTotal = 0;
    int m_nBytesReceived = 0;
    std::recursive_mutex m_csDialog;  // a critical section: re-entrant on its thread
    CInetFiles m_jobs;
    int m_nMaxRunningJobs = 1;
    int m_nRunningJobs = 0;
    bool m_bTrayIcon = false;
    NOTIFYICONDATA m_nid;
    std::string m_strProgress;
    std::string m_strSpeed;
    std::string m_strStatus;

    std::string m_strAddress;  // the installer URL without its fragment
    std::string m_strDigest;   // expected SHA-256 of the installer, empty when none
    std::string m_strFolder;   // the private folder of this update
    int m_nExitCode = kExitCancelled;
    pid_t m_installerPid = -1;
    std::function<long long()> m_clockMs;
};
