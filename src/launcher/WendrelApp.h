// The launcher program: reads the installer URL and the package name from the
// command line and runs the progress dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "launcher/WendrelView.h"

// Receives every command-line parameter in order, flag or not.
class CAutoCmdInfo {
public:
    virtual ~CAutoCmdInfo() = default;
    virtual void ParseParam(const char* param, bool flag, bool last);

    std::vector<std::string> m_params;
};

// Hands each argument after the program name to ParseParam; an argument that
// begins with '-' or '/' loses that one character and counts as a flag.
void ParseCommandLine(int argc, const char* const* argv, CAutoCmdInfo& info);

class CWendrelApp {
public:
    CWendrelApp() = default;
    virtual ~CWendrelApp() = default;

    // The class library's part: InitInstance, then ExitInstance; returns the exit code.
    int Run(int argc, const char* const* argv);

    virtual bool InitInstance();
    virtual int ExitInstance();

    std::string m_strUrl;
    std::string m_strPackage;
    // Where every launch of this user notes its private folder, so that a
    // launch finds an earlier one's installer whatever its TMPDIR (the start
    // lock's folder); "" when it cannot be had, or before InitInstance.
    std::string m_strNotesFolder;

protected:
    // The screen of the dialog and of the start-up message; the terminal by default.
    virtual std::unique_ptr<IWendrelView> CreateView();

private:
    int m_argc = 0;
    const char* const* m_argv = nullptr;
    int m_nExitCode = 1;
    bool m_bSocketsReady = false;
};
