#include "files/Paths.h"

#include <cctype>

#include <unistd.h>

namespace files {
namespace {

// Every "/"-separated component of `path` after `start` is a name of its
// own: not empty, "." or "..", no zero byte.
bool hasOnlyNamedComponents(const std::string& path, size_t start)
{
    if (path.find('\0') != std::string::npos)
        return false;
    for (;;) {
        const size_t end = path.find('/', start);
        const size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 0 || path.compare(start, length, ".") == 0 || path.compare(start, length, "..") == 0)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

bool isPathInside(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos)
        return false;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false;
    return hasOnlyNamedComponents(path, 0);
}

bool isPlainAbsolutePath(const std::string& path)
{
    return path.size() >= 2 && path.front() == '/' && hasOnlyNamedComponents(path, 1);
}

std::string plainAbsolutePath(const std::string& path)
{
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        // The start may run in another current folder than the update did.
        char current[4096];
        if (!::getcwd(current, sizeof(current)))
            return path;
        whole = std::string(current) + "/" + path;
    }
    std::vector<std::string> kept;
    for (std::string& component : pathComponents(whole)) {
        if (component != "..")
            kept.push_back(std::move(component));
        else if (!kept.empty())
            kept.pop_back();
    }
    std::string plain;
    for (const std::string& component : kept)
        plain += "/" + component;
    return plain.empty() ? "/" : plain;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::vector<std::string> pathComponents(const std::string& name)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

} // namespace files
