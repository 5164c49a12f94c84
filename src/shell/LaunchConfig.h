#pragma once

#include <string>
#include <vector>

#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

// How the game program is launched: work folder, entry script, writable folder,
// frame, console and log-file choices. Read from the command line (and partly
// from config.json), turned back into options when the program starts a new
// instance of itself.
//
// Paths in Windows form (a drive letter, a leading backslash, or backslashes
// and no slash) are stored in the form the options were designed for:
// backslash separators. Linux paths are stored as given, backslashes being
// part of their names. "$(PROJDIR)" stands for the work folder inside the
// entry and writable paths, joined with the work folder's separator. Use
// toNativePath() before handing a stored or expanded path to the file system.
class LaunchConfig
{
public:
    // Option bits of buildArgumentList / buildCommandLine.
    enum Option : unsigned int
    {
        kOptionWorkDir = 0x1,
        kOptionEntry = 0x2,
        kOptionWritablePath = 0x8,
        kOptionResolution = 0x10,
        kOptionScale = 0x20,
        kOptionConsole = 0x40,
        kOptionWriteDebugLog = 0x100,
        kOptionPosition = 0x200,
        kOptionDebugger = 0x400,
        kOptionListen = 0x800,
        kOptionSearchPath = 0x1000,
        kOptionAll = 0x1FFF,
    };

    enum DebuggerKind
    {
        kDebuggerNone = 0,
        kDebuggerCodeIDE = 2,
        kDebuggerStudio = 3,
    };

    static const char* const kProjectDirMacro; // "$(PROJDIR)"

    LaunchConfig();

    void setWorkDir(const std::string& workDir);
    const std::string& getWorkDir() const { return _workDir; }
    void setEntryFile(const std::string& entryFile);
    std::string getEntryFile() const; // expanded
    void setWritablePath(const std::string& writablePath);
    std::string getWritablePath() const; // expanded
    // The stored (collapsed) forms, "$(PROJDIR)" included.
    const std::string& getStoredEntryFile() const { return _entryFile; }
    const std::string& getStoredWritablePath() const { return _writablePath; }

    void setFrameSize(const cocos2d::Size& frameSize); // ignored unless both sides > 0
    const cocos2d::Size& getFrameSize() const { return _frameSize; }
    void setFrameScale(float frameScale); // ignored unless > 0
    float getFrameScale() const { return _frameScale; }
    void toLandscape();
    void toPortrait();
    bool isLandscape() const;
    bool isPortrait() const;

    void setShowConsole(bool show) { _showConsole = show; }
    bool isShowConsole() const { return _showConsole; }
    void setLogToFile(bool logToFile) { _logToFile = logToFile; }
    bool isLogToFile() const { return _logToFile; }
    void setLogFilePath(const std::string& logFilePath) { _logFilePath = logFilePath; }
    // The log file, resolved against the work folder unless absolute.
    std::string getLogFilePath() const;

    void setWindowOffset(const cocos2d::Vec2& offset) { _windowOffset = offset; }
    const cocos2d::Vec2& getWindowOffset() const { return _windowOffset; }
    void setDebuggerKind(int kind) { _debuggerKind = kind; }
    int getDebuggerKind() const { return _debuggerKind; }
    void setRetinaDisplay(bool retina) { _retinaDisplay = retina; }
    bool isRetinaDisplay() const { return _retinaDisplay; }
    void setConsolePort(int port) { _consolePort = port; }
    int getConsolePort() const { return _consolePort; }
    void setUploadPort(int port) { _uploadPort = port; }
    int getUploadPort() const { return _uploadPort; }
    void setListenAddress(const std::string& address) { _listenAddress = address; }
    const std::string& getListenAddress() const { return _listenAddress; }
    void setSearchPaths(const std::vector<std::string>& paths) { _searchPaths = paths; }
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }

    // An element of the command line that changed nothing, and why.
    struct IgnoredArgument
    {
        size_t index;     // in the list given to applyArguments
        std::string note; // e.g. "the unknown option -fullscreen"
    };
    // Reads the launch options; the first element (the program path) matches
    // none. Elements that change nothing (unknown options, values that do not
    // parse, an option without its value) are skipped and, given `ignored`,
    // listed there.
    void applyArguments(const std::vector<std::string>& args, std::vector<IgnoredArgument>* ignored = nullptr);

    // The options as a Windows-style command line: paths in double quotes.
    // For logs and for comparing with the original command lines.
    std::vector<std::string> buildArgumentList(unsigned int mask = kOptionAll) const;
    std::string buildCommandLine(unsigned int mask = kOptionAll) const;
    // The same options as an argument vector for posix_spawn: one element per
    // argument, no quotes, nothing a shell or a parser has to split again;
    // folders and files in native form ("/" separators).
    std::vector<std::string> buildArgumentVector(unsigned int mask = kOptionAll) const;

    // Windows rule: longer than two characters with ":" second ("D:\proj").
    // Linux rule: a leading separator ("/home/u/proj").
    static bool isAbsolutePath(const std::string& path);
    // A stored or expanded path in Windows form with every backslash turned
    // into "/"; a Linux path as it is.
    static std::string toNativePath(const std::string& path);

    void normalize();

private:
    std::vector<std::string> buildArguments(unsigned int mask, bool forCommandLine) const;
    std::string collapse(const std::string& path) const;
    std::string expand(const std::string& path) const;
    // What follows "$(PROJDIR)" and its separator.
    static std::string afterMacro(const std::string& path);
    // The separator between "$(PROJDIR)" and the rest.
    char joinSeparator() const;
    // Slashes into backslashes for a Windows-form path, or a relative one of a
    // Windows-form work folder.
    void toStoredForm(std::string& path) const;

    std::string _workDir;
    std::string _entryFile;
    std::string _writablePath;
    cocos2d::Size _frameSize{960.0f, 640.0f};
    float _frameScale = 1.0f;
    bool _showConsole = true;
    bool _logToFile = false;
    std::string _logFilePath = "debug.log";
    cocos2d::Vec2 _windowOffset;
    int _debuggerKind = kDebuggerNone;
    bool _retinaDisplay = false;
    int _consolePort = 6010;
    int _uploadPort = 6020;
    std::string _listenAddress;
    std::vector<std::string> _searchPaths;
};
