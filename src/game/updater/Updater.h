#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "engine/network/transfer/TransferThread.h"

// What an update's owner may be told; nothing calls it, the script handler
// receives every message.
class UpdaterDelegateProtocol {
public:
    virtual ~UpdaterDelegateProtocol() = default;
    virtual void onError(int errorCode) {}
    virtual void onProgress(int percent) {}
    virtual void onSuccess() {}
    virtual void onMessage(const cocos2d::Value& value) {}
};

// Fetches the update information and downloads and unpacks an update package
// (a zip) on a job thread of its own, one job at a time. Everything the job
// reports reaches the Lua handler from the main thread, one message per
// frame, as ("success" | "state" | "progress" | "error", text).
//
// An https package URL is verified against its certificate; an expected
// SHA-256 given to update() is checked while the package downloads, before
// anything is unpacked. One update of a storage folder runs at a time,
// across processes and the engine's assets managers: a job that finds the
// folder taken ends in error 2 before it downloads.
class Updater {
public:
    enum MessageType { kMessageSuccess = 0, kMessageState = 1, kMessageProgress = 2, kMessageError = 3 };
    enum StateCode { kStateDownloadStart = 0, kStateDownloadDone = 1, kStateUnpackStart = 2, kStateUnpackDone = 3 };
    enum ErrorCode { kErrorCreateFile = 0, kErrorNetwork = 1, kErrorUnpack = 2 };

    // getUpdateInfo's whole transfer never takes longer than this by default.
    static constexpr long kDefaultUpdateInfoTimeoutMilliseconds = 30000;
    // The update information is a short text; a longer body fails the transfer.
    static constexpr size_t kMaxUpdateInfoBytes = 4 << 20;
    // A package download that receives no byte for this long fails (error 1).
    static constexpr unsigned kDefaultStallTimeoutSeconds = 30;
    // A package download that, once this long has passed, has averaged fewer
    // bytes a second than the floor since it began fails (error 1): a package
    // of n bytes gets at most max(after, n / floor) seconds, however the
    // server trickles. ORVANE_UPDATE_MIN_RATE (bytes a second; 0 turns the
    // rule off) and ORVANE_UPDATE_MIN_RATE_AFTER (seconds), read when a job
    // starts, take the place of the defaults.
    static constexpr unsigned kDefaultMinimumAverageBytesPerSecond = 1024;
    static constexpr unsigned kDefaultMinimumAverageAfterSeconds = 120;

    // The message list and its per-frame pump on the main thread.
    class Helper : public cocos2d::Ref {
    public:
        explicit Helper(Updater* owner) : _owner(owner) {}
        ~Helper() override;

        // Any thread.
        void post(int type, int code);
        // Main thread, every frame: delivers at most one message.
        void update(float dt);
        // The owner is going away: no message is delivered after this.
        void detach();

    private:
        struct Message {
            int type;
            int code;
        };
        Updater* _owner;
        std::list<Message> _messages; // guarded by the process-wide message mutex
    };

    Updater();
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Blocks for the whole transfer (bounded by the update-information
    // time-out and kMaxUpdateInfoBytes). The body on a 2xx answer; otherwise
    // "" and error 1 is posted.
    std::string getUpdateInfo(const char* url);

    // Starts a job unless one is running. `expectedSha256` (64 hex digits,
    // any case; empty for none) is checked before unpacking. A request with
    // an empty URL or package file, or a URL without ".zip", is refused
    // without a message; a malformed digest is refused with error 1.
    void update(const char* packageUrl, const char* packageFile, const char* storagePath,
                bool resetBeforeUnpacking = true, const std::string& expectedSha256 = std::string());

    bool removeDirectory(const char* path);
    bool createDirectory(const char* path);

    void setConnectionTimeout(unsigned int seconds) { _connectionTimeout = seconds; }
    unsigned int getConnectionTimeout() const { return _connectionTimeout; }
    void setUpdateInfoTimeout(long milliseconds) { _updateInfoTimeoutMilliseconds = milliseconds; }
    // Seconds without a byte after which a package download fails; 0 waits
    // for ever. Applies to jobs started afterwards.
    void setStallTimeout(unsigned seconds) { _stallTimeoutSeconds = seconds; }
    unsigned getStallTimeout() const { return _stallTimeoutSeconds; }
    // The most a package may unpack to, in all; a larger one fails (error 2).
    void setMaxUnpackedSize(uint64_t bytes) { _maxUnpackedBytes = bytes; }
    uint64_t getMaxUnpackedSize() const { return _maxUnpackedBytes; }

    // The handler id receives every message; a previous one is released.
    void registerScriptHandler(int handler);
    void unregisterScriptHandler();
    int getScriptHandler() const { return _scriptHandler; }

    // The updater owns a delegate that calls these; none is ever called.
    void setDelegate(std::function<void(int)> onError, std::function<void(int)> onProgress,
                     std::function<void()> onSuccess);
    UpdaterDelegateProtocol* getDelegate() const { return _delegate; }

    bool isBusy() const { return _busy.load(); }
    const std::string& getStoragePath() const { return _storagePath; }

private:
    struct Job {
        std::string packageUrl;
        std::string packageFile;
        std::string storagePath;
        std::string expectedSha256;
        bool reset;
        unsigned stallTimeoutSeconds;
        uint64_t maxUnpackedBytes;
        unsigned minimumAverageBytesPerSecond;
        unsigned minimumAverageAfterSeconds;
    };

    void runJob(const Job& job);
    // Downloads to job.packageFile: -1 when done, else the error code.
    // -1 once the package is downloaded whole (and verified), else the error
    // code; `packageMade` tells whether a package file of this job's is at
    // its path (removed by runJob, whatever the outcome).
    int download(const Job& job, bool& packageMade);
    void post(int type, int code) { _helper->post(type, code); }
    void releaseScriptHandler();

    std::string _storagePath;
    std::string _updateInfo;
    bool _resetBeforeUnpacking = true;
    std::string _packageUrl;
    std::string _packageFile;
    std::atomic<bool> _busy{false};
    Helper* _helper;
    unsigned int _connectionTimeout = 0;
    UpdaterDelegateProtocol* _delegate = nullptr;
    int _scriptHandler = 0;

    long _updateInfoTimeoutMilliseconds = kDefaultUpdateInfoTimeoutMilliseconds;
    unsigned _stallTimeoutSeconds = kDefaultStallTimeoutSeconds;
    uint64_t _maxUnpackedBytes = package_unpacker::kDefaultMaxUnpackedBytes;
    std::atomic<bool> _cancel{false}; // set by the destructor to end a running job
    updater_transfer::TransferThread _job;
};
