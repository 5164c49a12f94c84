/*
 * Runs one update on the UI thread, from the address check to the started installer. OnInitDialog
 * queues a job through OnStartDownload and a one-shot timer starts it; the job reports back to
 * this window with WM_DOWNLOAD_PROGRESS and WM_DOWNLOAD_DONE. OnDownloadDone then finishes the
 * file, offers to resume or reports the failure, and WM_QUIT ends the dialog. m_nExitCode carries
 * the outcome and also decides whether the destructor removes the private folder. The progress
 * texts reach the view through UpdateData and the bar through OnPaint.
 */
#include "launcher/WendrelDlg.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>

#include "files/Interrupted.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelApp.h"
#include "launcher/WendrelTexts.h"

namespace {

constexpr unsigned kStartJobDelayMs = 100;
constexpr unsigned kAnimateIntervalMs = 100;
constexpr long long kSpeedSampleMs = 1000;
constexpr int kBarX = 90;
constexpr int kBarY = 170;
// The width at 100 percent. ComposeLine in TerminalView.cpp divides by the same number, so the two
// must stay equal.
constexpr int kBarFullWidth = 326;
constexpr int kBarHeight = 20;
constexpr int kTrayFrames[3] = {IDI_TRAY_FRAME0, IDI_TRAY_FRAME1, IDI_TRAY_FRAME2};

long long MonotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int CWendrelDlg::s_nTrayFrame = 0;

CWendrelDlg::CWendrelDlg(const CWendrelApp& app, IWendrelView& view)
    : m_app(app), m_view(view), m_clockMs(&MonotonicMilliseconds)
{
}

CWendrelDlg::~CWendrelDlg()
{
    // A started installer runs from the folder, so it stays and a later launch's
    // RemoveFinishedFolders clears it. On any other ending the folder goes with the download in
    // it; an empty name means that none was made.
    if (m_nExitCode != kExitInstallerStarted && !m_strFolder.empty())
        RemovePrivateFolder(m_strFolder);
}

bool CWendrelDlg::IsAddressValid()
{
    if (!IsValidInstallerRequest(m_app.m_strUrl, m_app.m_strPackage))
        return false;
    // The fragment may carry the digest.
    return SplitInstallerUrl(m_app.m_strUrl, &m_strAddress, &m_strDigest);
}

bool CWendrelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateData();
    if (!IsAddressValid()) {
        m_view.MessageBox(WendrelText::kInvalidAddress, WendrelText::kInvalidAddressCaption, MB_OK | MB_ICONERROR);
        m_nExitCode = kExitInvalidCommandLine;
        PostMessage(WM_QUIT, 0, 0);
        return false;
    }
    if (!m_bTrayIcon) {
        m_nid.uID = 0;
        m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
        m_nid.hIcon = IDI_TRAY_FRAME0;
        m_nid.szTip = WendrelText::kTrayTip;
        m_view.NotifyIcon(NIM_ADD, m_nid);
        m_bTrayIcon = true;
    }
    m_nPercent = 0;
    m_nSpeed = 0;
    // The timer can be set before the job exists: timers are served by the message loop, which
    // goes on only after OnStartDownload has returned. If that posted WM_QUIT, the quit comes
    // first, since posted messages go before timers.
    SetTimer(kTimerStartJob, kStartJobDelayMs);
    SetTimer(kTimerAnimate, kAnimateIntervalMs);
    m_nLastSampleMs = m_clockMs();
    m_nBytesAtSample = 0;
    if (m_strDigest.empty())
        WendrelLog("-----Wendrel: no sha256 digest in the installer address, the installer is not verified----");
    OnStartDownload();
    return true;
}

bool CWendrelDlg::DestroyWindow()
{
    if (m_bTrayIcon) {
        m_view.NotifyIcon(NIM_DELETE, m_nid);
        m_bTrayIcon = false;
    }
    // The bar's last state stays on the screen beside the last texts shown.
    OnPaint();
    // Close ends the progress line, so the painting must come before it; painting afterwards would
    // open a new one.
    m_view.Close();
    return CDialog::DestroyWindow();
}

LRESULT CWendrelDlg::WindowProc(const MSG& msg)
{
    switch (msg.message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_COMMAND:
        if (LoWord(msg.wParam) == ID_START_DOWNLOAD) {
            OnStartDownload();
            return 0;
        }
        if (LoWord(msg.wParam) == ID_NO_ACTION)
            return 0;
        break;
    case WM_DOWNLOAD_PROGRESS:
        return OnDownloadProgress(msg.wParam, msg.lParam);
    case WM_DOWNLOAD_DONE:
        return OnDownloadDone(msg.wParam, msg.lParam);
    case WM_TIMER:
        OnTimer(static_cast<UINT>(msg.wParam));
        return 0;
    default:
        break;
    }
    return CDialog::WindowProc(msg);
}

void CWendrelDlg::UpdateData()
{
    m_view.ExchangeTexts(m_strProgress, m_strSpeed, m_strStatus);
}

void CWendrelDlg::SetStatusText(const std::string& text)
{
    m_strStatus = text;
}

void CWendrelDlg::UpdateProgressTexts()
{
    // Job n of m; once the last job has left the queue the line says how many
    // were done ("1/1"), never "1/0".
    int queued = m_jobs.GetCount();
    // With one job queued of one, 1 - 1 + 1 = 1 gives "1/1". With the queue empty m_nJobCount is 0
    // as well, so the count of finished jobs stands in, at least 1.
    int current = m_nJobCount - queued + 1;
    int count = m_nJobCount;
    if (queued == 0)
        current = count = std::max(m_nJobsFinished, 1);
    m_strProgress = FormatText(WendrelText::kProgressFormat, m_nPercent, '%', current, count);
    m_strSpeed = FormatText(WendrelText::kSpeedFormat, m_nSpeed / 1024);
    m_nShownPercent = m_nPercent;
    m_nShownSpeed = m_nSpeed;
    UpdateData();
}

// The caller must hand the job to m_jobs, which owns it from then on. `offset` is where the
// download goes on, 0 for a fresh one, and a `total` of 0 means that the size is not known yet.
CInetFile* CWendrelDlg::CreateJob(int total, int offset, const std::string& localPath, const std::string& name,
                                  const std::string& installerPath)
{
    auto* job = new CInetFile;
    job->m_bStatusCallback = true;
    job->m_nKind = CInetFile::kKindUpdate;
    job->m_hNotifyWnd = GetSafeHwnd();
    job->m_strUrl = m_strAddress;
    job->m_strLocalPath = localPath;
    job->m_nTotal = total;
    job->m_nResumeOffset = offset;
    job->m_strName = name;
    job->m_strInstallerPath = installerPath;
    job->m_bLaunch = true;
    return job;
}

void CWendrelDlg::OnStartDownload()
{
    if (m_app.m_strUrl.empty())
        return;
    // An installer of an earlier launch still runs: this launch downloads nothing.
    const EarlierInstaller earlier = LookForEarlierInstaller(GetTempRoot(), m_app.m_strNotesFolder);
    if (earlier != EarlierInstaller::None) {
        ReportInstallerRunning(m_app.m_strPackage, earlier);
        PostMessage(WM_QUIT, 0, 0);
        return;
    }
    std::string localPath;
    // m_strFolder is set before the temporary file is tried, so when only the second step fails
    // the destructor still removes the folder.
    if (!CreatePrivateFolder(GetTempRoot(), &m_strFolder) ||
        !CreateUniqueTempFile(m_strFolder, WendrelText::kTempFilePrefix, &localPath)) {
        WendrelLog(WendrelText::kFolderErrorLine, GetTempRoot().c_str(), std::strerror(errno));
        ReportDownloadFailure(m_app.m_strPackage, CInetFile::kStatusFileError, WendrelText::kLocalFileFailureBox);
        return;
    }
    // Before its installer can start: launches with another TMPDIR see it.
    std::string why;
    if (!m_app.m_strNotesFolder.empty() && !NotePrivateFolder(m_app.m_strNotesFolder, m_strFolder, &why))
        WendrelLog(WendrelText::kNoteFailedLine, m_strFolder.c_str(), why.c_str());
    SetStatusText(WendrelText::kConnecting);
    m_nBytesReceived = 0;
    std::string name = FormatText("%s", m_app.m_strPackage.c_str());
    std::string installerPath = FormatText(WendrelText::kInstallerPathFormat, m_strFolder.c_str(), name.c_str());
    CInetFile* job = CreateJob(0, 0, localPath, name, installerPath);
    // Clears anything at the installer's path before the job can run. Finding nothing there is the
    // normal case, so the result is not looked at.
    files::retryInterrupted([&] { return ::unlink(installerPath.c_str()); });
    m_jobs.Add(job);
    m_nJobCount = m_jobs.GetCount();
}

void CWendrelDlg::OnTimer(UINT id)
{
    if (id == kTimerStartJob) {
        // Timers repeat until killed, and this one must fire once for each start; OnDownloadDone
        // sets it again for a resumed job.
        KillTimer(kTimerStartJob);
        std::lock_guard<std::recursive_mutex> lock(m_csDialog);
        if (m_nRunningJobs < m_nMaxRunningJobs) {
            CInetFile* job = m_jobs.GetHead();
            if (job && job->m_nStartCount == 0) {
                if (job->m_nKind == CInetFile::kKindUpdate)
                    SetStatusText(WendrelText::kUpdatingFile);
                if (job->Restart())
                    ++m_nRunningJobs;
                else
                    // No thread: never hang, and never blame the network.
                    ReportDownloadFailure(job->m_strName, CInetFile::kStatusInternetError,
                                          WendrelText::kLocalStartFailureBox);
            }
        }
    } else if (id == kTimerAnimate) {
        if (m_bTrayIcon) {
            ++s_nTrayFrame;
            m_nid.hIcon = kTrayFrames[s_nTrayFrame % 3];
            m_nid.uFlags = NIF_ICON;
            m_view.NotifyIcon(NIM_MODIFY, m_nid);
            if (m_nid.szTip.compare(0, kTrayTipLength, std::string()) != 0) {
                m_nid.szTip.clear();
                m_nid.uFlags = NIF_TIP;
                m_view.NotifyIcon(NIM_MODIFY, m_nid);
            }
        }
        // The repaint asked for here draws the progress, so a flood of progress messages costs at
        // most about one drawing per tick.
        Invalidate();
    }
}

LRESULT CWendrelDlg::OnDownloadProgress(WPARAM wParam, LPARAM lParam)
{
    auto total = static_cast<std::uint32_t>(wParam);
    auto position = static_cast<std::uint32_t>(lParam);
    // Without a total there is no percentage: the message is dropped, and neither the position nor
    // the speed moves.
    if (total == 0)
        return 0;
    m_nTotal = static_cast<int>(total);
    // Not clamped at 100; only kept inside int.
    float percent = static_cast<float>(position) / static_cast<float>(total) * 100.0f;
    // 500 of 2000 bytes gives 25. INT_MAX as a float rounds up to 2^31, so the test catches each
    // value that would not fit the cast.
    m_nPercent = percent >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(percent);
    // A message comes every 1 KiB: the texts are made again only when what
    // they show has changed.
    if (m_nPercent != m_nShownPercent || m_nSpeed != m_nShownSpeed)
        UpdateProgressTexts();
    // From 2 GiB on the position does not fit an int; the casts to unsigned below and in OnPaint
    // bring it back.
    m_nBytesReceived = static_cast<int>(position);
    long long now = m_clockMs();
    long long elapsed = now - m_nLastSampleMs;
    if (elapsed > kSpeedSampleMs) {
        // 64-bit: bytes x 1000 overflows 32 bits beyond about 4 MB per sample.
        long long moved = static_cast<long long>(static_cast<std::uint32_t>(m_nBytesReceived)) -
                          static_cast<long long>(static_cast<std::uint32_t>(m_nBytesAtSample));
        // 3000000 bytes in 1500 ms make 2000000 bytes a second. The texts were made above, so a
        // new speed shows with the next progress message.
        long long speed = moved > 0 ? moved * 1000 / elapsed : 0;
        m_nSpeed = static_cast<int>(std::min<long long>(speed, INT_MAX));
        m_nLastSampleMs = now;
        m_nBytesAtSample = m_nBytesReceived;
    }
    return 0;
}

void CWendrelDlg::OnPaint()
{
    CBarPaint bar;
    bar.x = kBarX;
    bar.y = kBarY;
    // At 50 percent the width is 163, at 150 percent 489: capping it is left to the view. The
    // product is 64-bit because m_nPercent may be INT_MAX.
    bar.width = static_cast<int>(std::min<long long>(static_cast<long long>(m_nPercent) * kBarFullWidth / 100, INT_MAX));
    bar.height = kBarHeight;
    bar.percent = m_nPercent;
    bar.received = static_cast<unsigned>(m_nBytesReceived);
    bar.total = static_cast<unsigned>(m_nTotal);
    m_view.PaintBar(bar);
}

// `box` is a format that takes the finished failure text. The message box blocks until it is
// answered, and WM_QUIT is posted here, so callers only have to return.
void CWendrelDlg::ReportDownloadFailure(const std::string& name, unsigned status, const char* box)
{
    std::string text = FormatText(WendrelText::kDownloadFailed, name.c_str(), status);
    SetStatusText(text);
    m_view.MessageBox(FormatText(box, text.c_str()), WendrelText::kProgramName, MB_OK);
    m_nExitCode = status == CInetFile::kStatusBadUrl ? kExitInvalidCommandLine : kExitDownloadFailed;
    PostMessage(WM_QUIT, 0, 0);
}

// `earlier` must not be None, which would be reported as a running installer.
void CWendrelDlg::ReportInstallerRunning(const std::string& name, EarlierInstaller earlier)
{
    // A record that cannot be read says nothing of its installer: no second
    // one starts all the same, but the box does not claim that one runs.
    if (earlier == EarlierInstaller::CannotTell) {
        ReportFileFailure(WendrelText::kInstallerCannotTell, name, kExitInstallerCannotTell);
        return;
    }
    WendrelLog(WendrelText::kInstallerRunningLine);
    ReportFileFailure(WendrelText::kInstallerRunning, name, kExitInstallerRunning);
}

// Posts no WM_QUIT, unlike ReportDownloadFailure: OnStartDownload posts its own, and
// OnDownloadDone does so when the queue is empty.
void CWendrelDlg::ReportFileFailure(const char* format, const std::string& name, int exitCode)
{
    SetStatusText(FormatText(format, name.c_str()));
    // Shown, not only set: no refresh follows before the dialog quits.
    m_view.MessageBox(m_strStatus, WendrelText::kProgramName, MB_OK | MB_ICONERROR);
    m_nExitCode = exitCode;
}

LRESULT CWendrelDlg::OnDownloadDone(WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDialog);
    auto* job = reinterpret_cast<CInetFile*>(lParam);
    UINT kind = HiWord(wParam);
    UINT status = LoWord(wParam);
    if (kind == CInetFile::kKindUpdate) {
        // The job's local path is the empty file that reserved the name; the downloaded bytes are
        // at the same path with the suffix added.
        std::string updatePath = job->m_strLocalPath + WendrelText::kUpdateSuffix;
        // A size of 0 or -1 (no file) leaves nothing to resume, so such a timeout falls through to
        // the failure branch.
        long long partialSize = 0;
        if (status == CInetFile::kStatusComplete) {
            m_nPercent = std::max(m_nPercent, 100);
            ++m_nJobsFinished;
            // The placeholder that reserved the unique name goes first.
            const char* placeholder = job->m_strLocalPath.c_str();
            if (SomethingStandsAt(placeholder) && files::retryInterrupted([&] { return ::unlink(placeholder); }) != 0) {
                WendrelLog(WendrelText::kLocalCallFailedLine, "remove the placeholder",
                           ("unlink " + job->m_strLocalPath).c_str(), std::strerror(errno));
                ReportFileFailure(WendrelText::kDeleteFailed, job->m_strName, kExitFileFailed);
            } else {
                FinishDownloadedFile(job);
            }
        } else if (status == CInetFile::kStatusTimeout && (partialSize = RegularFileSize(updatePath)) > 0) {
            // Without a terminal to ask, CTerminalView answers OK a limited number of times, which
            // ends a download that times out again and again.
            if (m_view.MessageBox(WendrelText::kResumePrompt, WendrelText::kResumeCaption, MB_OKCANCEL) == IDOK) {
                ResumeDownload(job->m_nTotal, static_cast<int>(std::min<long long>(partialSize, INT_MAX)),
                               job->m_strLocalPath, job->m_strName, job->m_strInstallerPath);
                // The timed-out job still counts as running here. The code below removes it and
                // lowers the count before the loop can serve this timer, so the new job finds a
                // free place.
                SetTimer(kTimerStartJob, kStartJobDelayMs);
            } else {
                WendrelLog(WendrelText::kResumeDeclinedLine);
                m_nExitCode = kExitDownloadFailed;
            }
        } else {
            // The job stays queued and still counts as running; the dialog quits.
            if (job->m_nHttpCode != 0 && job->m_nHttpCode != 200 && job->m_nHttpCode != 206)
                WendrelLog(WendrelText::kHttpStatusLine, job->m_nHttpCode);
            // The disk, not the network, refused the download.
            ReportDownloadFailure(job->m_strName, status,
                                  status == CInetFile::kStatusFileError ? WendrelText::kLocalFileFailureBox
                                                                        : WendrelText::kNetworkFailureBox);
            return 0;
        }
    }
    m_jobs.Remove(job);
    m_nJobCount = m_jobs.GetCount();
    UpdateProgressTexts();
    // After a resume the new job is already in the queue, so the count is not 0 and the dialog
    // goes on.
    if (m_jobs.GetCount() == 0 && kind == CInetFile::kKindUpdate) {
        SetStatusText(WendrelText::kUpdateFinished);
        PostMessage(WM_QUIT, 0, 0);
    }
    --m_nRunningJobs;
    return 0;
}

// Checks, names and starts the installer, in that order, and leaves the outcome in m_nExitCode.
// Each early return has set a failing code, so the destructor removes the folder.
void CWendrelDlg::FinishDownloadedFile(CInetFile* job)
{
    std::string updatePath = job->m_strLocalPath + WendrelText::kUpdateSuffix;
    if (!m_strDigest.empty()) {
        std::string actual;
        files::Report failure;
        if (!Sha256OfFile(updatePath, &actual, &failure)) {
            // The disk failed, not the download: it is not said to be a wrong one.
            WendrelLog(WendrelText::kLocalFailureLine, "verify the download", failure.failureText().c_str());
            ReportFileFailure(WendrelText::kReadFailed, job->m_strName, kExitFileFailed);
            return;
        }
        if (actual != m_strDigest) {
            ReportFileFailure(WendrelText::kVerifyFailed, job->m_strName, kExitVerifyFailed);
            return;
        }
    }
    const char* installerPath = job->m_strInstallerPath.c_str();
    // Renamed only after the check, so a file that failed its digest never gets the installer's
    // name.
    if (files::retryInterrupted([&] { return ::rename(updatePath.c_str(), installerPath); }) != 0) {
        WendrelLog(WendrelText::kLocalCallFailedLine, "name the installer",
                   ("rename " + updatePath + " to " + job->m_strInstallerPath).c_str(), std::strerror(errno));
        ReportFileFailure(WendrelText::kRenameFailed, job->m_strName, kExitFileFailed);
        return;
    }
    SetStatusText(FormatText(WendrelText::kDownloadSucceeded, job->m_strName.c_str()));
    if (job->m_bLaunch) {
        // One installer at a time: the look and the start happen under one
        // lock, so two launchers ending together start one installer.
        CInstallerStartLock startLock;
        // Asked a second time because another launch may have started its installer during this
        // download. The lock is let go on each way out of this block.
        const EarlierInstaller earlier = LookForEarlierInstaller(GetTempRoot(), m_app.m_strNotesFolder);
        if (earlier != EarlierInstaller::None) {
            ReportInstallerRunning(job->m_strName, earlier);
            return;
        }
        files::Report failure;
        int error = StartInstaller(m_strFolder, job->m_strInstallerPath,
                                   {WendrelText::kInstallerArg1, WendrelText::kInstallerArg2}, &m_installerPid,
                                   &failure);
        if (error != 0) {
            WendrelLog(WendrelText::kLocalFailureLine, "start the installer", failure.failureText().c_str());
            ReportFileFailure(WendrelText::kStartFailed, job->m_strName, kExitStartFailed);
            return;
        }
    }
    m_nExitCode = kExitInstallerStarted;
}

void CWendrelDlg::ResumeDownload(int total, int offset, const std::string& localPath, const std::string& name,
                                 const std::string& installerPath)
{
    // The bar goes on from the bytes already there.
    m_nBytesReceived = offset;
    // The bytes from before the timeout must not count as moved: with an offset of 4000000, a
    // position of 4500000 adds 500000 to the speed sample.
    m_nBytesAtSample = offset;
    m_jobs.Add(CreateJob(total, offset, localPath, name, installerPath));
    m_nJobCount = m_jobs.GetCount();
}
