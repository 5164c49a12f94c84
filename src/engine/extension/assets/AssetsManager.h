#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/2d/Node.h"
#include "engine/network/transfer/TransferThread.h"

namespace cocos2d {
namespace extension {

class AssetsManagerDelegateProtocol;

// Keeps a storage folder at the version a server announces: checkUpdate
// reads the version file (a short text) at once; update reads it, downloads
// the package (a zip) and unpacks it into the storage folder with the
// updater's safe unpacking (no entry may land outside the folder; a damaged
// package leaves the folder unchanged), all on a worker thread. Progress,
// success and errors reach the delegate and the callbacks on the main
// thread. On success the storage folder goes to the front of the search
// paths and the version is kept in the storage folder's ".version" file. The
// package's files and the version move in all or none, the version last as
// the update's commit (when it cannot be written, CREATE_FILE is reported and
// nothing moves); an update cut short by the program's end is finished or
// undone by the program's next start or the next update.
// The package is downloaded into the storage folder's hidden work folder
// ".assets-work", emptied at every start and removed at every end. One update
// of a storage folder runs at a time, across processes: another one fails at
// once with CREATE_FILE.
//
// Every transfer gives up (a NETWORK error) when connecting takes longer
// than the connection timeout, or when fewer than kStallBytesPerSecond bytes
// a second arrive for the stall timeout; reading the version file also
// ends after the version file timeout in all.
class AssetsManager : public Node
{
public:
    enum class ErrorCode
    {
        CREATE_FILE,
        NETWORK,
        NO_NEW_VERSION,
        UNCOMPRESS,
    };

    // Used when the connection timeout is 0 (its default).
    static constexpr unsigned kDefaultConnectTimeoutSeconds = 10;
    static constexpr unsigned kDefaultStallTimeoutSeconds = 20;
    static constexpr long kStallBytesPerSecond = 16;
    static constexpr unsigned kDefaultVersionFileTimeoutSeconds = 30;
    static constexpr const char* kWorkFolderName = ".assets-work";

    using ErrorCallback = std::function<void(int errorCode)>;
    using ProgressCallback = std::function<void(int percent)>;
    using SuccessCallback = std::function<void()>;

    // Null texts leave the URL or path unset (its getter gives null).
    explicit AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                           const char* storagePath = nullptr);
    ~AssetsManager() override;

    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 ErrorCallback errorCallback, ProgressCallback progressCallback,
                                 SuccessCallback successCallback);

    // Reads the version file, on the calling thread; true when it names
    // another version than the stored one. Reports NETWORK or NO_NEW_VERSION
    // otherwise.
    virtual bool checkUpdate();
    // Checks, downloads and unpacks the package in the background.
    virtual void update();
    // Forgets the stored version, so the next check finds the server's new.
    virtual void deleteVersion();
    // The stored version ("" before the first success).
    std::string getVersion();

    const char* getPackageUrl() const;
    void setPackageUrl(const char* packageUrl);
    const char* getStoragePath() const;
    void setStoragePath(const char* storagePath);
    const char* getVersionFileUrl() const;
    void setVersionFileUrl(const char* versionFileUrl);
    unsigned int getConnectionTimeout();
    void setConnectionTimeout(unsigned int timeout);
    unsigned getStallTimeout() const { return _stallTimeout; }
    void setStallTimeout(unsigned seconds) { _stallTimeout = seconds; }
    unsigned getVersionFileTimeout() const { return _versionFileTimeout; }
    void setVersionFileTimeout(unsigned seconds) { _versionFileTimeout = seconds; }

    AssetsManagerDelegateProtocol* getDelegate() const { return _delegate; }
    void setDelegate(AssetsManagerDelegateProtocol* delegate) { _delegate = delegate; }

    // True while an update reads the version file, downloads or unpacks.
    bool isUpdating() const { return _worker.joinable() && !_finished->load(); }

private:
    struct Text
    {
        bool set = false;
        std::string value;
        const char* get() const { return set ? value.c_str() : nullptr; }
        void assign(const char* text);
    };

    void reportError(ErrorCode code);
    void reportProgress(int percent);
    void reportSuccess();
    std::string versionFilePath() const;
    void joinWorker();
    // This manager's timeouts, taken on the main thread for a worker.
    struct TransferLimits
    {
        long connectSeconds;
        long stallSeconds;
        long versionFileSeconds;
    };
    TransferLimits limits() const;
    // Any thread: the version file's text, trimmed; false when it cannot be read.
    // `cancel` (may be null) stops the transfer when set.
    static bool readVersionFile(const std::string& url, const TransferLimits& limits, std::string* version,
                                const std::atomic<bool>* cancel = nullptr);

    Text _packageUrl;
    Text _versionFileUrl;
    Text _storagePath;
    unsigned int _connectionTimeout = 0;
    unsigned _stallTimeout = kDefaultStallTimeoutSeconds;
    unsigned _versionFileTimeout = kDefaultVersionFileTimeoutSeconds;
    std::string _remoteVersion;
    AssetsManagerDelegateProtocol* _delegate = nullptr;
    ErrorCallback _errorCallback;
    ProgressCallback _progressCallback;
    SuccessCallback _successCallback;

    updater_transfer::TransferThread _worker;
    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> _finished = std::make_shared<std::atomic<bool>>(true);
    // Reset when the manager goes, so that reports still queued for the main
    // thread find it gone.
    std::shared_ptr<AssetsManager*> _self;
};

// What an assets manager reports, on the main thread.
class AssetsManagerDelegateProtocol
{
public:
    virtual ~AssetsManagerDelegateProtocol() = default;
    virtual void onError(AssetsManager::ErrorCode errorCode) {}
    virtual void onProgress(int percent) {}
    virtual void onSuccess() {}
};

} // namespace extension
} // namespace cocos2d
