/*
 * Checks and rebuilds paths, for the most part on the text alone. The two checks share one walk
 * over the components and differ in what they allow at the front. plainAbsolutePath puts a path
 * together again from what pathComponents leaves of it, asking the system only for the current
 * folder. resolvedPath does look at the disk, and trims the end of the path first when it has to
 * split off a last name that does not exist yet.
 */
#include "files/Paths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <unistd.h>

namespace files {
namespace {

// Every "/"-separated component of `path` after `start` is a name of its
// own: not empty, "." or "..", no zero byte.
bool hasOnlyNamedComponents(const std::string& path, size_t start)
{
    if (path.find('\0') != std::string::npos)
        return false;
    // After a "/" at the very end, `start` equals the size and the length is 0, so "a/" is refused
    // just as "a//b" is.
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
    // The cast is needed because isalpha is undefined for a negative char.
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
    // "/a/./b/../c" keeps a, then a and b, then a, then a and c, which gives "/a/c". A ".." with
    // nothing left to drop stays at the root.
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

std::string resolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    // Only a missing name is tried again through its parent; any other error goes to the caller in
    // errno.
    if (errno != ENOENT)
        return std::string();
    const std::string whole = withoutTrailingSlashes(path);
    const size_t slash = whole.rfind('/');
    const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = ENOENT;
        return std::string();
    }
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
    if (!::realpath(parent.c_str(), resolved))
        return std::string();
    const std::string folder = resolved;
    // The root already is the "/", so it is left out: "x" below it gives "/x", not "//x".
    return (folder == "/" ? "" : folder) + "/" + name;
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
