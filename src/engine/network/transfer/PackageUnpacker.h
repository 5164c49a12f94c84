#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "files/Report.h"
#include "files/StorageLock.h"

// Unpacks a downloaded update package (a zip archive) into a storage folder.
// Nothing is ever written outside that folder: unsafe entry names fail the
// whole unpacking, and no path component inside the folder is followed
// through a symbolic link. The package is unpacked into a fresh folder
// beside the storage folder first (".<storage>.unpacking-XXXXXX"); only once
// every entry was written and checked (size and CRC-32 against the archive's
// directory) does it take the storage folder's place, so a failed or damaged
// package leaves the previous files as they were and never a partial file in
// the storage folder. Merged into the folder instead (without reset), its
// files move in all or none: a merge that fails half-way is undone, and one
// cut short by the program's end is finished or undone by the next start
// (its steps are written down, and every unpacked file is on the disk,
// before the first file moves): finished when every step was done, undone
// otherwise, so the storage folder holds the old version whole or the new
// one whole. A failure the system reported is logged with its reason.
namespace package_unpacker {

// Entry names are read into a buffer of this size, terminator included.
constexpr size_t kEntryNameBufferSize = 512;
// Entries are copied in blocks of this size.
constexpr size_t kCopyBlockSize = 8192;
// A package may unpack to at most this many bytes in all unless the caller
// states another bound.
constexpr uint64_t kDefaultMaxUnpackedBytes = uint64_t(512) << 20;

// True when an entry name stays inside the storage folder: a folder entry's
// name without its one trailing "/" is a path inside it (files::isPathInside:
// no absolute name, drive letter, "\\", empty, "." or ".." component, zero
// byte), and the name is short enough for the name buffer with its
// terminator.
bool IsSafeEntryName(const char* name, size_t length);

// Called with 2 before the first entry and 3 after the last one.
using StateCallback = std::function<void(int state)>;

// A file written beforehand (`path`, on the storage folder's file system)
// that joins the package's files under `name` (one path component) and moves
// into the storage folder after every other one: the update's commit, which a
// reader finds new only when everything else is. Used up by a successful
// Unpack. An empty name adds nothing.
struct CommitFile {
    std::string path;
    std::string name;
};

// The storage folder is created when missing (its parent must exist).
// Entries are written in archive order; a name ending in "/" is a folder, and
// a file's folders must come as folder entries before it. With `reset` the
// unpacked folder replaces the storage folder whole; without it its files
// are moved into the storage folder, over files of the same name, all or
// none (a link, or a file where a folder goes or the reverse, refuses the
// merge before anything moved). False,
// with the storage folder unchanged, when the archive cannot be read, holds
// no entry, an entry is unsafe (see IsSafeEntryName, symbolic-link entries
// too), damaged, differs from its directory record in size or CRC, or cannot
// be written, the entries add up to more than `maxUnpackedBytes`, the
// storage path is empty, or `cancel` is set. Without `reset`, a
// `workFolder` (an existing folder on the storage folder's file system,
// inside it for instance) holds the fresh folder instead, so that an
// interrupted run leaves nothing beside the storage folder. A `commit` that
// cannot join the package fails the unpacking.
bool Unpack(const std::string& zipPath, const std::string& storagePath, bool reset,
            const StateCallback& onState, const std::atomic<bool>* cancel = nullptr,
            uint64_t maxUnpackedBytes = kDefaultMaxUnpackedBytes, const std::string& workFolder = "",
            const CommitFile& commit = {});

// The folder transaction's calls as the engine's writers make them, with
// the program's transactions (EngineServices) and their failures and mends
// logged. See files/FolderTransaction.h.

// Moves every file of `incomingFolder` (on the storage folder's file system)
// into the storage folder as a merging Unpack does, all or none. The file
// `lastFile` (relative, when given) moves after every other one: the
// update's commit, which a reader finds new only when everything else is.
// A merge that fails before its first file moved leaves the files in the
// incoming folder for the next attempt; after, the folder is used up.
bool MergeInto(const std::string& incomingFolder, const std::string& storagePath,
               const std::string& lastFile = "");

// Removes the hidden unpacking folders beside the storage folder (and in
// `workFolder`, when given) that runs which did not finish (killed, say)
// left behind, finishing or undoing first a merge one of them cut short.
// Unpack does this too before it starts. False when a cut merge could not be
// undone yet (the storage folder may be half-merged; no merge goes on top of
// it).
bool RemoveLeftovers(const std::string& storagePath, const std::string& workFolder = "");

// Logs what a call of the files layer reported: each mend, then the failure.
void LogReport(const files::Report& report);

// Logs an update refused its storage folder's lock, in the one form every
// updater uses: "-----Updater: <storage folder>/: <lock's refusal>----".
void LogRefusal(const std::string& storagePath, const files::StorageUpdateLock& lock);

// Writes the storage folder and the work folder an update keeps inside it
// down for the next start, which clears what a dead run left there. False
// (logged) when the update must not go on unrecorded (anything but a file at
// the record's lock path).
bool RecordStorageFolder(const std::string& storagePath, const std::string& workFolder);

// Writes down beside the storage folder the package file an update of it
// downloads, for the next start to remove after a kill ("" once removed).
void RecordPackageFile(const std::string& storagePath, const std::string& packageFile);

// Makes the storage folder with every folder above it that is missing; false
// (logged with the system's reason) when it cannot.
bool CreateStoragePath(const std::string& storagePath);

} // namespace package_unpacker
