/*
 * Takes the program from its arguments to an exit code. InitInstance does the whole run: it checks
 * the request, clears what earlier launches left and shows the dialog until it ends, so it returns
 * false on every path and Run goes on to ExitInstance whatever it returns. The result travels in
 * m_nExitCode, which starts at 1.
 */
#include "launcher/WendrelApp.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "launcher/InstallerFiles.h"
#include "launcher/TerminalView.h"
#include "launcher/WendrelDlg.h"
#include "launcher/WendrelTexts.h"

void CAutoCmdInfo::ParseParam(const char* param, bool flag, bool last)
{
    // Both flag and last are ignored, so a flag takes a place in m_params like any other
    // parameter.
    m_params.emplace_back(param);
}

void ParseCommandLine(int argc, const char* const* argv, CAutoCmdInfo& info)
{
    for (int i = 1; i < argc; ++i) {
        const char* param = argv[i];
        bool flag = param[0] == '-' || param[0] == '/';
        if (flag)
            ++param;
        info.ParseParam(param, flag, i == argc - 1);
    }
}

int CWendrelApp::Run(int argc, const char* const* argv)
{
    m_argc = argc;
    m_argv = argv;
    InitInstance();
    return ExitInstance();
}

std::unique_ptr<IWendrelView> CWendrelApp::CreateView()
{
    return CTerminalView::CreateForStdio();
}

bool CWendrelApp::InitInstance()
{
    // Help is answered first, wherever it stands among the arguments, and needs neither the socket
    // layer nor a valid address.
    for (int i = 1; i < m_argc; ++i) {
        if (std::strcmp(m_argv[i], "-h") == 0 || std::strcmp(m_argv[i], "--help") == 0) {
            std::fputs(WendrelText::kUsage, stdout);
            m_nExitCode = 0;
            return false;
        }
    }
    // The socket layer of the downloads.
    m_bSocketsReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!m_bSocketsReady) {
        CreateView()->MessageBox(WendrelText::kSocketInitFailed, WendrelText::kProgramName, MB_OK);
        m_nExitCode = kExitDownloadFailed;
        return false;
    }
    CAutoCmdInfo cmdInfo;
    ParseCommandLine(m_argc, m_argv, cmdInfo);
    if (cmdInfo.m_params.size() < 2) {
        m_nExitCode = kExitInvalidCommandLine;
        return false;
    }
    m_strUrl = cmdInfo.m_params[0];
    m_strPackage = cmdInfo.m_params[1];
    // Refused before anything is made or cleared.
    if (!IsValidInstallerRequest(m_strUrl, m_strPackage)) {
        CreateView()->MessageBox(WendrelText::kInvalidAddress, WendrelText::kInvalidAddressCaption,
                                 MB_OK | MB_ICONERROR);
        m_nExitCode = kExitInvalidCommandLine;
        return false;
    }
    std::string why;
    m_strNotesFolder = GetStartLockFolder(&why);
    if (m_strNotesFolder.empty())
        WendrelLog(WendrelText::kNoNotesLine, StartLockFolderName().c_str(), why.c_str());
    RemoveFinishedFolders(GetTempRoot(), m_strNotesFolder);

    // The dialog keeps a reference to the view, so the view must outlive the inner scope.
    std::unique_ptr<IWendrelView> view = CreateView();
    {
        CWendrelDlg dlg(*this, *view);
        dlg.DoModal();
        // Leaving the scope deletes every remaining job and waits for a running worker.
        m_nExitCode = dlg.GetExitCode();
    }
    return false;
}

int CWendrelApp::ExitInstance()
{
    // Cleaned up only after a successful init, and with the dialog gone, so that no worker still
    // uses curl.
    if (m_bSocketsReady) {
        curl_global_cleanup();
        m_bSocketsReady = false;
    }
    return m_nExitCode;
}
