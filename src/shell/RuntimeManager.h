#pragma once

#include <string>

class LaunchConfig;

// Owns the debug-runtime folder: "debugruntime/" under the engine's writable
// path as it was when the server was created. It never moves afterwards.
class FileServer
{
public:
    // The process-wide server, created by the first search-path update.
    static FileServer* getInstance();

    // Takes the engine's writable path now.
    FileServer();

    std::string getDebugRuntimeFolder() const { return _debugRuntimeFolder; }

    // The writable path followed by "debugruntime/", with "/" separators.
    static std::string debugRuntimeFolderFor(const std::string& writablePath);

private:
    std::string _debugRuntimeFolder;
};

// Puts the debug-runtime folder and the project folder in front of the
// engine's search paths, at start-up and for each dropped project folder.
// Nothing is removed: every update adds both again.
class RuntimeManager
{
public:
    static RuntimeManager* getInstance();

    // `fileServer` null: the process-wide server, created at the first update.
    explicit RuntimeManager(FileServer* fileServer = nullptr) : _fileServer(fileServer) {}

    void applyLaunchConfig(const LaunchConfig& config);
    // `projectFolder` empty: the folder of the program file.
    void updateSearchPaths(const std::string& projectFolder);

    // A given folder unchanged; for none, the program file's folder, made
    // absolute, with "/" separators and no trailing one ("" when unknown).
    static std::string projectPathFor(const std::string& projectFolder, const std::string& programFile);

private:
    FileServer* _fileServer;
};
