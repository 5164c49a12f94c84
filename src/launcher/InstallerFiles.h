// The files of one update: a private folder under the temporary folder, the
// download in it, its digest check, and the start of the finished installer.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A package name becomes a file name in the private folder and must stay there:
// [A-Za-z0-9._-]{1,64}, and not "." or "..".
bool IsValidPackageName(const std::string& name);

// Splits "<address>#sha256=<64 hex digits>" into the address (fragment removed)
// and the lower-case digest; without such a fragment the digest is empty.
// False when the fragment names sha256 but its digest is malformed.
bool SplitInstallerUrl(const std::string& url, std::string* address, std::string* sha256);

// "$TMPDIR/" when TMPDIR is an absolute path, else "/tmp/".
std::string GetTempRoot();
// Creates "<root>Wendrel-XXXXXX/" with mode 0700; the path ends with '/'.
// This process holds the folder's owner lock until it removes the folder or ends.
bool CreatePrivateFolder(const std::string& root, std::string* folder);
// Creates an empty, unique "<folder><prefix>XXXXXX.tmp" and returns its path.
bool CreateUniqueTempFile(const std::string& folder, const char* prefix, std::string* path);

bool OpensForReading(const std::string& path);
// Size of a regular file (no symbolic link followed); -1 when there is none.
long long RegularFileSize(const std::string& path);

// Lower-case hex SHA-256 of a regular file; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);

// Makes the file executable by its owner and starts it with argv {path, args...}
// and no shell, in a session of its own (closing the terminal does not end it).
// Returns 0 and the process id, or the error number.
int StartInstaller(const std::string& path, const std::vector<std::string>& args, pid_t* pid);

// Notes in a private folder which process runs the installer started from it;
// from then on that process, not this one, is the folder's owner.
void RecordInstallerProcess(const std::string& folder, pid_t pid);
// Removes a private folder and what is in it (links are removed, never followed).
void RemovePrivateFolder(const std::string& folder);
// Removes the private folders of earlier runs under `root` whose installer has
// ended, and those without an installer whose run has ended (killed, say);
// folders of runs still downloading are left alone.
void RemoveFinishedFolders(const std::string& root);
