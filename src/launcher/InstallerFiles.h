// The files of one update: a private folder under the temporary folder, the
// download in it, its digest check, and the start of the finished installer.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "files/Report.h"
#include "files/StorageLock.h"

// A package name becomes a file name in the private folder and must stay there:
// [A-Za-z0-9._-]{1,64}, and not "." or "..".
bool IsValidPackageName(const std::string& name);

// Splits "<address>#sha256=<64 hex digits>" into the address (fragment removed)
// and the lower-case digest; without such a fragment the digest is empty.
// False when the fragment names sha256 but its digest is malformed.
bool SplitInstallerUrl(const std::string& url, std::string* address, std::string* sha256);

// Whether a launch may go on with the command line's installer address and
// package name: an address, its sha256 fragment (when it has one) well
// formed, and a valid package name. Asked before anything is made or cleared.
bool IsValidInstallerRequest(const std::string& url, const std::string& package);

// "$TMPDIR/" when TMPDIR is an absolute path, else "/tmp/".
std::string GetTempRoot();
// Creates "<root>Wendrel-XXXXXX/" with mode 0700; the path ends with '/'.
// This process holds the folder's owner lock until it removes the folder or
// ends; the lock file appears in the folder already locked.
bool CreatePrivateFolder(const std::string& root, std::string* folder);
// Notes a private folder this process made in `notes` (a folder only this
// user may write in, GetStartLockFolder's), so that the launches of this
// user find it whatever their TMPDIR: "<notes>folder-XXXXXX", a symbolic link
// whose text is the folder's path (made in one call, so never seen half
// written; read, never followed). RemovePrivateFolder removes the note with
// its folder. False when it cannot be made, `why` then naming the call, the
// file and the reason.
bool NotePrivateFolder(const std::string& notes, const std::string& folder, std::string* why);
// Creates an empty, unique "<folder><prefix>XXXXXX.tmp" and returns its path.
bool CreateUniqueTempFile(const std::string& folder, const char* prefix, std::string* path);

// The launcher's one way to open a file it writes itself (files::openOwnFile):
// never through a link, never blocked by a FIFO, only a regular file of this
// user's, emptied (O_TRUNC) only once it proved to be one; a signal during
// the open is no failure. The descriptor, or -1 with errno, `failure` (when
// given) then naming the call that failed and the file with the system's
// reason ("open <path>: Input/output error", "fstat <path>: ..."), or, with
// no error number, what stands
// there ("<path> is a FIFO owned by ..., not a regular file").
int OpenOwnFile(const std::string& path, int flags, files::Report* failure, mode_t mode = 0600);

// Whether something stands at the path, as OpenOwnFile finds it: a regular
// file of this user's it opens, or what it refuses (a folder, a FIFO, a
// link). False when nothing is there, or when the open failed (a disk error).
bool SomethingStandsAt(const std::string& path);
// Size of a regular file (no symbolic link followed); -1 when there is none.
long long RegularFileSize(const std::string& path);

// Lower-case hex SHA-256 of a regular file; false when it cannot be read,
// `failure` (when given) then naming the call, the file and the reason
// ("read <path>: Input/output error").
bool Sha256OfFile(const std::string& path, std::string* hex, files::Report* failure = nullptr);

// An installer process made but held before its exec until released.
struct CHeldInstaller {
    std::string path;
    pid_t pid = -1;
    int goFd = -1;      // a byte lets it run; its end without one makes it leave
    int reportFd = -1;  // the exec's error number, or its end on success
};
// Makes the file executable by its owner and makes the process that will run
// it with argv {path, args...} and no shell, in a session of its own (closing
// the terminal does not end it). Returns 0, or the error number of the call
// that failed, which `failure` (when given) names with its file.
int HoldInstaller(const std::string& path, const std::vector<std::string>& args, CHeldInstaller* held,
                  files::Report* failure = nullptr);
// Lets the held process run the installer; 0 once it runs, or the exec's error number.
int ReleaseInstaller(CHeldInstaller* held, files::Report* failure = nullptr);
// The held process leaves without running anything.
void CancelHeldInstaller(CHeldInstaller* held);
// Holds the installer, records its process in `folder`, then lets it run: at
// no moment runs an installer whose folder is not known live. Returns 0 and
// the process id, or the error number of the call that failed, which
// `failure` (when given) names with its file.
int StartInstaller(const std::string& folder, const std::string& path, const std::vector<std::string>& args,
                   pid_t* pid, files::Report* failure = nullptr);

// Notes in a private folder which process runs the installer started from it
// (its id and its start time); from then on that process, not this one, is
// the folder's owner. False (and errno) when the note could not be written,
// `failure` (when given) then naming the call that failed with its file
// ("fsync <folder>.installer.pid.tmp-<n>-<n>", "rename <temporary> to
// <folder>installer.pid").
bool RecordInstallerProcess(const std::string& folder, pid_t pid, files::Report* failure = nullptr);
// The process id and start time of a record's text ("<pid> <start time>\n",
// or "<pid>\n" with a start time of 0, not known); false for anything else.
bool ParseInstallerRecord(const std::string& text, pid_t* pid, unsigned long long* startTime);
// Removes a private folder and what is in it (links are removed, never
// followed), then this process's note of it.
void RemovePrivateFolder(const std::string& folder);
// The private folders of earlier runs are those under `root` (launchers that
// kept no note, older ones among them, left theirs there) and those noted
// in `notes` ("" for none), wherever they are.
//
// Removes those whose installer has ended, those without an installer whose
// run has ended (killed, say), and empty ones (a run killed while making its
// folder), with their notes, and the notes of folders no longer there;
// folders of runs still downloading are left alone, and so are those whose
// record could not be read. A listing or a look that fails (`root` or
// `notes` cannot be listed, a folder cannot be looked at) keeps what it
// could not see. Each failure is said in a line naming the call, the file
// and the reason.
void RemoveFinishedFolders(const std::string& root, const std::string& notes = "");
// Whether an installer started from one of those private folders still
// runs. A record that could not be read (a disk error, say), or a listing or
// a look that failed, cannot tell that none does: that is said in a line
// naming the call, the file and the reason. An installer found running is
// the answer whatever else could not be told.
enum class EarlierInstaller { None, Runs, CannotTell };
EarlierInstaller LookForEarlierInstaller(const std::string& root, const std::string& notes = "");

// The folder of the start lock, one for every launch of a user whatever its
// environment: "<home>/.cache/Wendrel/" (the home from $HOME, else the user
// database), made with mode 0700 by the launcher (and ~/.cache too when
// missing), and taken only while it is a folder of this user's, not a link,
// that no one else may write in (whoever may write in ~/.cache). Ends with
// '/'; "" when it cannot be had, `why` then saying which folder and why.
std::string GetStartLockFolder(std::string* why);
// Where GetStartLockFolder's folder is, made or not ("~/.cache/Wendrel/"
// when no home folder is known), for the lines that name it.
std::string StartLockFolderName();

// Held while a launcher looks for a running installer and starts its own, so
// that two launchers finishing together start one installer.
// "<folder>Wendrel-start-<uid>.lock", there while it is held (a files::FileLock
// of this user's own) in a folder only this user may write in, so that no one
// else can plant it. Another holder is waited for at most 10 s in all (one
// stopped would hold it for ever); then the launcher goes on without it,
// saying so, as it does when the lock cannot be taken.
class CInstallerStartLock {
public:
    static constexpr int kWaitMilliseconds = 10000;
    // In GetStartLockFolder's folder.
    CInstallerStartLock();
    CInstallerStartLock(const std::string& folder, int waitMilliseconds);
    ~CInstallerStartLock();
    CInstallerStartLock(const CInstallerStartLock&) = delete;
    CInstallerStartLock& operator=(const CInstallerStartLock&) = delete;
    bool Held() const;
    static std::string FormatLockName();

private:
    void Take(const std::string& folder, int waitMilliseconds);

    std::unique_ptr<files::FileLock> m_lock;
};
