/*
 * Brings a storage folder to the version named by a server, either as a blocking check on the
 * calling thread or as a full download on a worker thread. The full update copies the settings it
 * needs, then locks the folder, compares versions, downloads the zip into the work folder and
 * unpacks it together with the new version text. The worker does not touch the manager itself:
 * results are posted to the main thread and reach it through a shared pointer that the destructor
 * clears. Two shared flags carry the rest of the state, one asking the worker to stop and one
 * telling that it is done.
 */
#include "engine/extension/assets/AssetsManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "files/Folders.h"
#include "files/OwnFile.h"
#include "engine/network/transfer/UpdaterTransfer.h"
#include "engine/platform/LoggedFileWrite.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace extension {

namespace {

// Applies to the server's text and to the stored one alike: 4096 bytes still pass, 4097 do not.
constexpr size_t kMaxVersionBytes = 4096;
constexpr char kVersionFileName[] = ".version";

std::string withoutTrailingSlashes(std::string path)
{
    // The size test keeps a lone "/" from becoming empty: "/data/app//" gives "/data/app", "/"
    // stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void warnWhenPlain(const std::string& url)
{
    // Only logs; the transfer goes ahead all the same.
    if (!url.empty() && !updater_transfer::IsHttps(url))
        log("AssetsManager: %s is plain http; its content is not protected in transit", url.c_str());
}

// Leading and trailing blanks of a version file do not count.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // True for empty text as well as for text made of blanks alone, so the search from the end
    // below always finds a character.
    if (first == std::string::npos)
        return "";
    // For " 1.2\n" the first kept character is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters
    // are taken.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void post(std::function<void()> function)
{
    Director::runOnMainThread(std::move(function));
}

// Read as the server's version file is: blanks around it do not count.
std::string storedVersion(const std::string& versionFilePath)
{
    // A file that cannot be opened yields no characters, so a missing version reads as "".
    std::ifstream in(versionFilePath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An oversized file counts as no version, so any version the server names then differs from
    // it.
    return text.size() > kMaxVersionBytes ? "" : trimmed(text);
}

} // namespace

void AssetsManager::Text::assign(const char* text)
{
    // Null and "" both leave an empty value; the flag alone tells them apart, so that the getter
    // can give null back.
    set = text != nullptr;
    value = text ? text : "";
}

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : _self(std::make_shared<AssetsManager*>(this))
{
    _packageUrl.assign(packageUrl);
    _versionFileUrl.assign(versionFileUrl);
    _storagePath.assign(storagePath);
}

AssetsManager::~AssetsManager()
{
    *_self = nullptr;
    // The shared pointer is cleared before this wait, so whatever the worker still posts while it
    // winds down finds null and does nothing. The thread has to be over before the members go, as
    // it is one of them.
    _worker.cancelAndJoin();
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     ErrorCallback errorCallback, ProgressCallback progressCallback,
                                     SuccessCallback successCallback)
{
    auto* manager = new (std::nothrow) AssetsManager(packageUrl, versionFileUrl, storagePath);
    if (manager == nullptr)
        return nullptr;
    manager->_errorCallback = std::move(errorCallback);
    manager->_progressCallback = std::move(progressCallback);
    manager->_successCallback = std::move(successCallback);
    // The caller gets an autoreleased object and has to retain it, or add it to a parent, to keep
    // it through an update.
    manager->autorelease();
    return manager;
}

void AssetsManager::joinWorker()
{
    // A thread that has run to its end stays joinable until it is joined, so this also cleans up
    // after an earlier update.
    if (_worker.joinable())
        _worker.join();
}

std::string AssetsManager::versionFilePath() const
{
    // "/data/app" and "/data/app/" both give "/data/app/.version".
    return withoutTrailingSlashes(_storagePath.value) + "/" + kVersionFileName;
}

std::string AssetsManager::getVersion()
{
    // Without this test an empty path would lead to "/.version" in the root folder.
    if (!_storagePath.set || _storagePath.value.empty())
        return "";
    return storedVersion(versionFilePath());
}

void AssetsManager::deleteVersion()
{
    if (_storagePath.set && !_storagePath.value.empty())
        ::unlink(versionFilePath().c_str());
}

AssetsManager::TransferLimits AssetsManager::limits() const
{
    TransferLimits limits;
    // Only the connection timeout has 0 replaced, by 10 seconds; a 0 in the other two is passed on
    // as it is.
    limits.connectSeconds = static_cast<long>(_connectionTimeout ? _connectionTimeout : kDefaultConnectTimeoutSeconds);
    limits.stallSeconds = static_cast<long>(_stallTimeout);
    limits.versionFileSeconds = static_cast<long>(_versionFileTimeout);
    return limits;
}

// Writes to the version argument only on success, so after a failure the caller's string holds
// what it held before.
bool AssetsManager::readVersionFile(const std::string& url, const TransferLimits& limits, std::string* version,
                                    const std::atomic<bool>* cancel)
{
    std::string body;
    updater_transfer::Request request;
    request.url = url;
    request.connectTimeoutSeconds = limits.connectSeconds;
    request.stallTimeoutSeconds = limits.stallSeconds;
    request.stallBytesPerSecond = kStallBytesPerSecond;
    request.timeoutMilliseconds = limits.versionFileSeconds * 1000;
    request.onData = [&body](const char* data, size_t size) {
        // Tested before appending, so the body never grows past the limit however much the server
        // sends.
        if (body.size() + size > kMaxVersionBytes)
            return false;
        body.append(data, size);
        return true;
    };
    // The manager going away does not wait for the transfer to end.
    request.onProgress = [cancel](int64_t, int64_t) { return !cancel || !cancel->load(); };
    request.cancel = cancel;
    if (updater_transfer::Perform(request) != updater_transfer::Outcome::Completed) {
        log("AssetsManager: cannot read the version file %s", url.c_str());
        return false;
    }
    *version = trimmed(body);
    return true;
}

bool AssetsManager::checkUpdate()
{
    if (!_versionFileUrl.set || _versionFileUrl.value.empty()) {
        log("AssetsManager: no version file URL");
        return false;
    }
    warnWhenPlain(_versionFileUrl.value);
    // Runs without a cancel flag and blocks the caller until the transfer ends or a timeout
    // strikes.
    if (!readVersionFile(_versionFileUrl.value, limits(), &_remoteVersion)) {
        reportError(ErrorCode::NETWORK);
        return false;
    }
    // Versions are compared for equality, not order: a server naming "1.0" over a stored "1.1"
    // counts as an update. An empty version file names nothing to update to.
    if (_remoteVersion.empty() || _remoteVersion == getVersion()) {
        reportError(ErrorCode::NO_NEW_VERSION);
        return false;
    }
    return true;
}

void AssetsManager::update()
{
    // A call during a running update is dropped without a report; the running one still delivers
    // its own.
    if (isUpdating())
        return;
    // The last worker has reported by now, so this wait is short; it must be joined before the
    // thread is started again.
    joinWorker();
    if (!_storagePath.set || _storagePath.value.empty() || !_packageUrl.set || _packageUrl.value.empty()) {
        log("AssetsManager: a package URL and a storage path are needed to update");
        reportError(ErrorCode::CREATE_FILE);
        return;
    }
    if (!_versionFileUrl.set || _versionFileUrl.value.empty()) {
        log("AssetsManager: no version file URL");
        return;
    }
    warnWhenPlain(_versionFileUrl.value);
    warnWhenPlain(_packageUrl.value);

    // The worker gets copies, because the setters may change the members on the main thread while
    // it runs.
    const std::string storage = withoutTrailingSlashes(_storagePath.value);
    const std::string workFolder = storage + "/" + kWorkFolderName;
    const std::string zipPath = workFolder + "/package.zip";
    const std::string versionUrl = _versionFileUrl.value;
    const std::string url = _packageUrl.value;
    const std::string versionPath = versionFilePath();
    const TransferLimits transferLimits = limits();
    // Shared ownership keeps the flags and the back pointer valid for posted functions that
    // outlive the manager.
    auto cancel = _cancel;
    auto finished = _finished;
    auto self = _self;
    // Cleared before the start and not inside the worker; otherwise isUpdating could still answer
    // false right after this call.
    finished->store(false);
    _worker.start([=] {
        // One update of a storage folder at a time: another one's work
        // folder is never touched. The first update of a fresh install makes
        // the whole storage path.
        package_unpacker::CreateStoragePath(storage);
        // Written down before the lock is taken: whatever a kill leaves from
        // here on (the lock file, the work folder) the next start clears. No
        // update goes on that could not be written down so.
        const bool recorded = package_unpacker::RecordStorageFolder(storage, workFolder);
        // Stays null when the folder was not recorded, so that case has to be handled before the
        // lock is asked whether it is held.
        auto updateLock = recorded ? std::make_unique<files::StorageUpdateLock>(storage) : nullptr;
        // Every way out of the worker goes through here exactly once; a path that skipped it would
        // leave isUpdating true. Cleaning up needs the held lock, since without it the work folder
        // may belong to another update.
        auto finish = [&](std::function<void(AssetsManager*)> report) {
            // A merge that could not be undone keeps what undoing it needs.
            if (updateLock && updateLock->held() && package_unpacker::RemoveLeftovers(storage, workFolder))
                files::removeDirectory(workFolder);
            // Let go before the last report, so that its handler finds the
            // folder free.
            updateLock.reset();
            // Set before the report is posted, so that a handler which calls update again is not
            // turned away as still updating.
            finished->store(true);
            // The manager is looked up only when this runs on the main thread; it may have gone
            // since the post.
            post([self, report] {
                if (*self)
                    report(*self);
            });
        };
        if (!recorded) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::CREATE_FILE); });
            return;
        }
        if (!updateLock->held()) {
            package_unpacker::LogRefusal(storage, *updateLock);
            finish([](AssetsManager* m) { m->reportError(ErrorCode::CREATE_FILE); });
            return;
        }
        std::string version;
        if (!readVersionFile(versionUrl, transferLimits, &version, cancel.get())) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::NETWORK); });
            return;
        }
        // Read while the lock is held, so a version that another update has just committed is seen
        // and not downloaded again.
        if (version.empty() || version == storedVersion(versionPath)) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::NO_NEW_VERSION); });
            return;
        }
        // What an interrupted run left goes first, a merge it cut short undone.
        if (!package_unpacker::RemoveLeftovers(storage, workFolder)) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::UNCOMPRESS); });
            return;
        }
        // The package is created with O_EXCL below, which fails if an older one is still there.
        files::removeDirectory(workFolder);
        // The package is written the one way a file of the program's is
        // (never through a link, never blocked by a FIFO); the reason a step
        // failed is said.
        std::string refused;
        // Each step of the chain runs only if the one before succeeded, so a non-null file means
        // that all of them did.
        FILE* file = nullptr;
        int fd = -1;
        if (!files::createDirectory(storage) || !files::createDirectory(workFolder))
            refused = std::string("cannot create its folder: ") + std::strerror(errno);
        else if ((fd = files::openOwnFile(zipPath, O_WRONLY | O_CREAT | O_EXCL, files::FileOwner::ThisUser, refused,
                                          0644)) < 0)
            refused = files::ownFileRefusal(refused, errno);
        else if ((file = ::fdopen(fd, "wb")) == nullptr) {
            // The reason is taken before the close, which could change errno. The descriptor is
            // closed by hand only here; after a successful fdopen, fclose does it.
            refused = std::strerror(errno);
            ::close(fd);
        }
        if (file == nullptr) {
            log("AssetsManager: cannot create %s: %s", zipPath.c_str(), refused.c_str());
            finish([](AssetsManager* m) { m->reportError(ErrorCode::CREATE_FILE); });
            return;
        }
        // No real percentage equals -1, so the first progress call is reported even at 0.
        int lastPercent = -1;
        updater_transfer::Request request;
        request.url = url;
        request.connectTimeoutSeconds = transferLimits.connectSeconds;
        request.stallTimeoutSeconds = transferLimits.stallSeconds;
        request.stallBytesPerSecond = kStallBytesPerSecond;
        std::string stopReason;
        // A short count means the write failed; the reason is saved at once, while errno still
        // holds it.
        request.onData = [file, &stopReason, &zipPath](const char* data, size_t size) {
            if (std::fwrite(data, 1, size, file) == size)
                return true;
            stopReason = std::string("cannot write ") + zipPath + ": " + std::strerror(errno);
            return false;
        };
        request.stopReason = [&stopReason] { return stopReason; };
        request.cancel = cancel.get();
        request.onProgress = [&](int64_t total, int64_t now) {
            if (cancel->load())
                return false;
            // An unknown total gives 0. Otherwise the division rounds down: 999 of 1000 bytes is
            // 99, and 100 appears only when everything has arrived.
            const int percent = total > 0 ? static_cast<int>(now * 100 / total) : 0;
            // Posts when the whole number changes and not for each call, which keeps the main
            // thread's queue short.
            if (percent != lastPercent) {
                lastPercent = percent;
                post([self, percent] {
                    if (*self)
                        (*self)->reportProgress(percent);
                });
            }
            return true;
        };
        const bool downloaded = updater_transfer::Perform(request) == updater_transfer::Outcome::Completed;
        // Closed whatever the outcome. Buffered bytes may be written only now, so a full disk can
        // first show here, and a failed close counts as a failed download.
        const bool closed = std::fclose(file) == 0;
        if (downloaded && !closed)
            log("AssetsManager: cannot write %s: %s", zipPath.c_str(), std::strerror(errno));
        if (!downloaded || !closed) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::NETWORK); });
            return;
        }
        // The version that names the package's files moves in with them, after
        // every one: the update's commit.
        const std::string stagedVersion = workFolder + "/version";
        // Staged in the work folder, so the stored version stays the old one if anything fails
        // before the unpacking moves it in.
        if (!writeFileAtomically(stagedVersion, version.data(), version.size())) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::CREATE_FILE); });
            return;
        }
        if (!package_unpacker::Unpack(zipPath, storage, false, nullptr, cancel.get(),
                                      package_unpacker::kDefaultMaxUnpackedBytes, workFolder,
                                      {stagedVersion, kVersionFileName})) {
            finish([](AssetsManager* m) { m->reportError(ErrorCode::UNCOMPRESS); });
            return;
        }
        // Runs on the main thread. The search path is added before the report, so that a success
        // handler can already load the new files.
        finish([](AssetsManager* m) {
            FileUtils::getInstance()->addSearchPath(m->_storagePath.value, true);
            m->reportSuccess();
        });
    }, cancel.get());
}

// The pointer leads into the manager's own string and is good only until the matching setter is
// called; the same holds for the other two text getters.
const char* AssetsManager::getPackageUrl() const { return _packageUrl.get(); }
void AssetsManager::setPackageUrl(const char* packageUrl) { _packageUrl.assign(packageUrl); }
const char* AssetsManager::getStoragePath() const { return _storagePath.get(); }
void AssetsManager::setStoragePath(const char* storagePath) { _storagePath.assign(storagePath); }
const char* AssetsManager::getVersionFileUrl() const { return _versionFileUrl.get(); }
void AssetsManager::setVersionFileUrl(const char* versionFileUrl) { _versionFileUrl.assign(versionFileUrl); }
unsigned int AssetsManager::getConnectionTimeout() { return _connectionTimeout; }
void AssetsManager::setConnectionTimeout(unsigned int timeout) { _connectionTimeout = timeout; }

void AssetsManager::reportError(ErrorCode code)
{
    // The callback and the delegate are both told when both are set, the callback first. It
    // receives the enum's position: CREATE_FILE is 0, NETWORK 1, NO_NEW_VERSION 2, UNCOMPRESS 3.
    if (_errorCallback)
        _errorCallback(static_cast<int>(code));
    if (_delegate)
        _delegate->onError(code);
}

void AssetsManager::reportProgress(int percent)
{
    if (_progressCallback)
        _progressCallback(percent);
    if (_delegate)
        _delegate->onProgress(percent);
}

void AssetsManager::reportSuccess()
{
    if (_successCallback)
        _successCallback();
    if (_delegate)
        _delegate->onSuccess();
}

} // namespace extension
} // namespace cocos2d
