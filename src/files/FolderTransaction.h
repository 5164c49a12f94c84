#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/FileSystem.h"
#include "files/Report.h"

// An update of a storage folder as one transaction. Its files are staged in
// a fresh hidden folder beside the storage folder (or in a work folder on
// its file system) first; then they take the folder's place whole, or move
// into it all or none: the moves are planned (and refused whole when
// something is in the way), written to a journal once every staged file and
// folder is on the disk (synced many at once, not one after another), then
// taken, the commit file last. A merge that fails half-way
// is undone; one cut short by the program's end is finished or undone by
// the next start (finished when every step was done, undone otherwise), so
// the storage folder holds the old version whole or the new one whole. One
// update of a storage folder runs at a time, across processes. Failures are
// told in a Report, never logged.
namespace files {

// The file in the writable folder that names the storage folders merges
// began in.
constexpr char kStorageRecordFileName[] = ".update-storage-folders";

class StorageParentLock;
struct Run;

class FolderTransaction
{
public:
    enum class Kind {
        ReplaceWhole, // the staged folder takes the storage folder's place
        Merge,        // the staged files move into the storage folder
    };

    // `workFolder` ("" for beside the storage folder) holds a merge's
    // folders: an existing folder on the storage folder's file system.
    FolderTransaction(const std::string& storage, Kind kind, const std::string& workFolder,
                      const Transactions& transactions, Report& report);
    // Removes the staging folder, unless it is still needed to finish or
    // undo a merge later.
    ~FolderTransaction();
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;

    // Creates the storage folder when missing (its parent must exist), takes
    // this run's share of the lock, removes what ended runs left and makes
    // an empty staging folder. False when any of it fails, or when a merge
    // a killed run cut short is still to be undone (a merge does not go on
    // top of it; nor does any update while an update beside keeps it from
    // being looked at).
    bool begin();
    // begin() for a merge of what `incoming` (a folder on the storage
    // folder's file system) holds: it becomes the staging folder. Should the
    // merge fail before its first move, the files go back to `incoming`.
    bool beginWith(const std::string& incoming);
    // Where the files are staged (valid after begin).
    const std::string& staging() const { return _staging; }
    // Tells the operations that a staged file is written (and closed);
    // commit syncs every staged file and folder to the disk before anything
    // rests on them.
    void stagedFileWritten(const std::string& path);
    // Moves the staged files in; `lastFile` (relative, when given) moves
    // after every other one: the update's commit. False with the storage
    // folder as it was (or, when it could not be put back, as the next start
    // finds and mends it). A folder put in the storage folder's place is in
    // even when the old one cannot be removed: true, said in a note, and a
    // later start removes it.
    bool commit(const std::string& lastFile = "");

private:
    std::string _storage;
    Kind _kind;
    std::string _workFolder;
    const Transactions& _transactions;
    Report& _report;
    std::unique_ptr<StorageParentLock> _lock;
    std::string _folder;   // the transaction's own hidden folder
    std::string _staging;  // the staged files, in or at _folder
    std::string _incoming; // where staged files go back when nothing moved
    bool _removable = true;
    bool _recorded = false;

    // Writes the storage folder down in the record, once, before the
    // transaction's folder is made (the next start clears what a killed run
    // left there) and so before anything of it moves. False when the update
    // must not go on unrecorded (see recordStorageFolder).
    bool record(Run& run);
};

// Moves every file of `incomingFolder` into the storage folder, all or
// none, `lastFile` last (see FolderTransaction). The incoming folder is used
// up once a file moved; a merge that failed before keeps its files there.
bool mergeInto(const std::string& incomingFolder, const std::string& storagePath, const std::string& lastFile,
               const Transactions& transactions, Report& report);

// Removes the hidden folders beside the storage folder (and in `workFolder`,
// when given) that runs which did not finish left behind, finishing or
// undoing first a merge one of them cut short. Only folders provably dead
// go: every transaction holds a share of a lock on the storage folder's
// parent while it runs, and nothing is removed while any does. False when a
// cut merge could not be undone yet, or its journal could not be removed
// once it was mended, or it may be there while an update of a folder beside
// runs (no update goes on top of it; told why).
bool removeLeftovers(const std::string& storagePath, const std::string& workFolder,
                     const Transactions& transactions, Report& report);

// How long the start waits in all for other processes' updates.
constexpr int kMergeWaitMilliseconds = 30000;

// removeLeftovers for every storage folder the record file of
// `transactions` names: a merge a killed run cut short there is finished or
// undone, and, by the holder of the folder's update lock alone, what a
// killed update kept outside its transaction is cleared (its lock file, its
// package and the note naming it, their temporaries, its work folder inside
// the storage folder). The record then keeps only the folders still to mend
// or clear (a run of another process works there, a cut merge could not be
// undone, or the folder's lock could not be taken, its package checked or
// removed, what an undo left removed, or a mended merge's journal removed:
// each said with that call's error). True
// when every folder it names holds one version whole (or is another
// process's update's to mend); false when one may hold files of two
// versions: a cut merge that could not be finished or undone, a move waited
// for in vain (told in a note), or a record that cannot be read. A failure
// that leaves every folder whole (the record not rewritten) is reported
// but returns true; no record at all (nor a writable folder) is nothing to
// mend.
//
// Scripts read the storage folders once this returns, so a merge another
// process is moving in now is waited for, and so are the updates of folders
// beside one a cut merge left (they hold its parent's lock): at most
// `waitMilliseconds` for every wait of the start together, `beforeWaiting`
// told first why; a wait given up is told in a note. The record's lock is
// not waited for (the record is read without it; not rewritten, it has the
// next start look again). A merge whose journal cannot be read is set aside
// beside its storage folder (kept, told in a note), so it blocks no later
// update; a work folder inside its storage folder that a dead update left
// goes whole. What this user may not look in (a work folder of another
// user's) is a failure naming its owner, never "nothing to mend".
bool mendRecordedStorageFolders(const Transactions& transactions, Report& report,
                                const std::function<void(const std::string&)>& beforeWaiting = nullptr,
                                int waitMilliseconds = kMergeWaitMilliseconds);

// Writes the storage folder down in the record of `transactions` (with the
// work folder its update uses, "" for none) before anything of the update is
// on the disk: a work folder inside the storage folder that a dead run left
// is then cleared by the next start. A transaction writes its folder down
// itself.
// Not written down is told as a note; but with anything other than a file
// at the record's lock path (a FIFO, a link, a folder) the update must not
// go on: false, reported as its failure.
bool recordStorageFolder(const std::string& storagePath, const std::string& workFolder,
                         const Transactions& transactions, Report& report);

// Writes down, beside the storage folder, the package file an update of it
// downloads (`packageFile`, "" once the update removed it itself): a start
// after a kill removes the package the record's folder names. Not written
// down is told as a note.
void recordPackageFile(const std::string& storagePath, const std::string& packageFile,
                       const Transactions& transactions, Report& report);

} // namespace files
