#pragma once

#include <string>
#include <vector>

// What a path may be where this layer moves, writes or removes what it
// names: one rule for every name that comes from outside (archive entries,
// manifest entries, journal steps, the record of storage folders).
namespace files {

// True when `path` stays inside the folder it is taken below: not empty,
// relative, "/"-separated with no empty, "." or ".." component, no zero
// byte, no "\" and no drive letter ("C:") that another system would read as
// a way out.
bool isPathInside(const std::string& path);

// True for an absolute path without an empty, "." or ".." component and
// without a trailing "/" (the root itself is no storage folder).
bool isPlainAbsolutePath(const std::string& path);

// `path` made absolute against the current folder, with its "." and ".."
// components taken out by name.
std::string plainAbsolutePath(const std::string& path);

// The absolute path of what `path` names, with every link, "." and ".."
// resolved, so that every spelling of one folder gives one path: the whole
// path's when it exists, else its parent's followed by its last name (which
// must not be "." or ".."). "" with errno when neither resolves.
std::string resolvedPath(const std::string& path);

// `path` without the "/"s it ends in.
std::string withoutTrailingSlashes(std::string path);

// The non-empty, non-"." components of a name split at "/".
std::vector<std::string> pathComponents(const std::string& name);

} // namespace files
