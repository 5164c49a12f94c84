#include "shell/RuntimeManager.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/FileUtils.h"
#include "platform/ProgramPaths.h"
#include "shell/LaunchConfig.h"

namespace {

// An absolute form of a folder. Windows folders ("C:\Games") stay as they
// are; Linux ones are made absolute against the current folder and normalised.
std::string absoluteFolder(const std::string& folder)
{
    if (folder.size() > 2 && folder[1] == ':')
        return folder;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (ec)
        return std::string();
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

FileServer* FileServer::getInstance()
{
    static FileServer* server = new FileServer(); // lives as long as the process
    return server;
}

FileServer::FileServer()
    : _debugRuntimeFolder(debugRuntimeFolderFor(cocos2d::FileUtils::getInstance()->getWritablePath()))
{
}

std::string FileServer::debugRuntimeFolderFor(const std::string& writablePath)
{
    // Only a Windows-form path turns its backslashes into slashes: in a Linux
    // one they are part of a name.
    return LaunchConfig::toNativePath(writablePath + "debugruntime/");
}

RuntimeManager* RuntimeManager::getInstance()
{
    static RuntimeManager* manager = new RuntimeManager(); // lives as long as the process
    return manager;
}

void RuntimeManager::applyLaunchConfig(const LaunchConfig& config)
{
    // The configuration stores its folder with backslashes; the engine needs
    // the native form.
    updateSearchPaths(LaunchConfig::toNativePath(config.getWorkDir()));
}

std::string RuntimeManager::projectPathFor(const std::string& projectFolder, const std::string& programFile)
{
    if (!projectFolder.empty())
        return projectFolder;
    const std::string native = LaunchConfig::toNativePath(programFile);
    const auto cut = native.find_last_of('/');
    if (cut == std::string::npos)
        return std::string();
    return absoluteFolder(cut == 0 ? std::string("/") : native.substr(0, cut));
}

void RuntimeManager::updateSearchPaths(const std::string& projectFolder)
{
    auto* fileUtils = cocos2d::FileUtils::getInstance();
    std::vector<std::string> searchPaths = fileUtils->getSearchPaths();
    const std::string projectPath =
        projectPathFor(projectFolder, projectFolder.empty() ? platform::programFilePath() : std::string());
    FileServer* server = _fileServer ? _fileServer : FileServer::getInstance();
    searchPaths.insert(searchPaths.begin(), {server->getDebugRuntimeFolder(), projectPath});
    fileUtils->setSearchPaths(searchPaths);
}
