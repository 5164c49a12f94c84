#include "game/updater/Updater.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "engine/platform/Boxed.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/Folders.h"
#include "files/Interrupted.h"
#include "files/OwnFile.h"
#include "engine/network/transfer/UpdaterTransfer.h"
#include "script/LuaEngine.h"

namespace {

// One mutex guards the message lists of every updater; it is never held
// while Lua runs.
std::mutex& MessageMutex()
{
    static std::mutex mutex;
    return mutex;
}

const char* EventName(int type)
{
    switch (type) {
    case Updater::kMessageSuccess:
        return "success";
    case Updater::kMessageState:
        return "state";
    case Updater::kMessageProgress:
        return "progress";
    default:
        return "error";
    }
}

std::string EventText(int type, int code)
{
    switch (type) {
    case Updater::kMessageSuccess:
        return "success";
    case Updater::kMessageState:
        return std::to_string(code >= 0 && code <= 3 ? code : 4);
    case Updater::kMessageProgress: {
        char text[5]; // at most four characters
        std::snprintf(text, sizeof(text), "%d", code);
        return text;
    }
    default:
        return std::to_string(code >= 0 && code <= 2 ? code : 3);
    }
}

void DeliverToScript(int handler, const char* eventName, const std::string& text)
{
    auto* engine = dynamic_cast<cocos2d::LuaEngine*>(cocos2d::ScriptEngineManager::getInstance()->getScriptEngine());
    if (engine)
        engine->executeEvent(handler, eventName, cocos2d::__String::create(text), "CCString");
}

void RemoveHandlerFromScriptEngine(int handler)
{
    if (auto* engine = cocos2d::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(handler);
}

cocos2d::Scheduler* MainScheduler()
{
    return cocos2d::Director::getInstance()->getScheduler();
}

class FunctionDelegate : public UpdaterDelegateProtocol {
public:
    FunctionDelegate(std::function<void(int)> onError, std::function<void(int)> onProgress,
                     std::function<void()> onSuccess)
        : _onError(std::move(onError)), _onProgress(std::move(onProgress)), _onSuccess(std::move(onSuccess))
    {
    }
    void onError(int errorCode) override
    {
        if (_onError)
            _onError(errorCode);
    }
    void onProgress(int percent) override
    {
        if (_onProgress)
            _onProgress(percent);
    }
    void onSuccess() override
    {
        if (_onSuccess)
            _onSuccess();
    }

private:
    std::function<void(int)> _onError;
    std::function<void(int)> _onProgress;
    std::function<void()> _onSuccess;
};

// A whole number from the environment, or `fallback` when unset or not one.
unsigned NumberFromEnvironment(const char* name, unsigned fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xffffffffUL)
        return fallback;
    return unsigned(value);
}

std::string TextOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Removes the package a job downloaded; false, said in a line, when it is
// still there.
bool RemovePackageFile(const std::string& path)
{
    if (files::retryInterrupted([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT)
        return true;
    cocos2d::log("-----Updater: cannot remove the package file %s: %s; the next start removes it----", path.c_str(),
                 std::strerror(errno));
    return false;
}

} // namespace

// ---- Helper ----

Updater::Helper::~Helper() = default;

void Updater::Helper::post(int type, int code)
{
    std::lock_guard<std::mutex> lock(MessageMutex());
    _messages.push_back(Message{type, code});
}

void Updater::Helper::update(float)
{
    Message message;
    {
        std::lock_guard<std::mutex> lock(MessageMutex());
        if (_messages.empty())
            return;
        message = _messages.front();
        _messages.pop_front();
    }
    if (!_owner)
        return;
    const int handler = _owner->getScriptHandler();
    if (handler == 0)
        return;
    // The handler may drop the last reference to the updater, which
    // releases this pump; keep it alive until the call has returned.
    retain();
    DeliverToScript(handler, EventName(message.type), EventText(message.type, message.code));
    release();
}

void Updater::Helper::detach()
{
    std::lock_guard<std::mutex> lock(MessageMutex());
    _owner = nullptr;
    _messages.clear();
}

// ---- Updater ----

Updater::Updater() : _helper(new Helper(this))
{
    MainScheduler()->schedulePerFrame([helper = _helper](float dt) { helper->update(dt); }, _helper, 0, false);
}

Updater::~Updater()
{
    _job.cancelAndJoin();
    delete _delegate;
    _helper->detach();
    MainScheduler()->unscheduleAllForTarget(_helper);
    _helper->release();
    releaseScriptHandler();
}

std::string Updater::getUpdateInfo(const char* url)
{
    _updateInfo.clear();
    updater_transfer::Request request;
    request.url = TextOrEmpty(url);
    request.connectTimeoutSeconds = long(_connectionTimeout);
    request.timeoutMilliseconds = _updateInfoTimeoutMilliseconds;
    request.onData = [this](const char* data, size_t size) {
        if (size > kMaxUpdateInfoBytes - _updateInfo.size()) {
            cocos2d::log("-----Updater::getUpdateInfo body larger than %zu bytes----", kMaxUpdateInfoBytes);
            return false;
        }
        _updateInfo.append(data, size);
        return true;
    };
    if (updater_transfer::Perform(request) != updater_transfer::Outcome::Completed) {
        _updateInfo.clear();
        post(kMessageError, kErrorNetwork);
        return std::string();
    }
    return _updateInfo;
}

void Updater::update(const char* packageUrl, const char* packageFile, const char* storagePath,
                     bool resetBeforeUnpacking, const std::string& expectedSha256)
{
    if (_busy.exchange(true))
        return;
    _packageUrl = TextOrEmpty(packageUrl);
    _packageFile = TextOrEmpty(packageFile);
    _storagePath = TextOrEmpty(storagePath);
    if (!_storagePath.empty() && _storagePath.back() != '/')
        _storagePath += '/';
    _resetBeforeUnpacking = resetBeforeUnpacking;

    if (_packageUrl.empty() || _packageFile.empty() || _packageUrl.find(".zip") == std::string::npos) {
        _busy.store(false);
        return;
    }
    if (!expectedSha256.empty() && !Sha256Stream::IsHexDigest(expectedSha256)) {
        cocos2d::log("-----Updater::update expected sha256 is not 64 hex digits----");
        post(kMessageError, kErrorNetwork);
        _busy.store(false);
        return;
    }
    if (expectedSha256.empty() && !updater_transfer::IsHttps(_packageUrl))
        cocos2d::log("-----Updater::update warning: package neither over https nor checked by sha256----");

    // A previous job has ended (busy was clear); reap its thread.
    if (_job.joinable())
        _job.join();
    Job job{_packageUrl,
            _packageFile,
            _storagePath,
            expectedSha256,
            _resetBeforeUnpacking,
            _stallTimeoutSeconds,
            _maxUnpackedBytes,
            NumberFromEnvironment("ORVANE_UPDATE_MIN_RATE", kDefaultMinimumAverageBytesPerSecond),
            NumberFromEnvironment("ORVANE_UPDATE_MIN_RATE_AFTER", kDefaultMinimumAverageAfterSeconds)};
    try {
        _job.start([this, job = std::move(job)] { runJob(job); }, &_cancel);
    } catch (const std::system_error& error) {
        cocos2d::log("-----Updater::update cannot start a thread:%d----", error.code().value());
        post(kMessageError, kErrorNetwork);
        _busy.store(false);
    }
}

void Updater::runJob(const Job& job)
{
    // Written down before anything of the update is on the disk: what a
    // kill at any moment leaves (the lock file, the package) the next start
    // clears. No update goes on that could not be written down so.
    int error = kErrorUnpack;
    if (package_unpacker::RecordStorageFolder(job.storagePath, "")) {
        // One update of a storage folder at a time, across processes, from the
        // package's first byte to its last file: two packages merged at once
        // would leave the folder holding files of both.
        files::StorageUpdateLock updateLock(job.storagePath);
        if (updateLock.held()) {
            // What an earlier run killed while unpacking left beside the storage
            // folder goes before this package takes more room.
            package_unpacker::RemoveLeftovers(job.storagePath);
            package_unpacker::RecordPackageFile(job.storagePath, job.packageFile);
            bool packageMade = false;
            error = download(job, packageMade);
            if (error < 0) {
                const bool unpacked = package_unpacker::Unpack(
                    job.packageFile, job.storagePath, job.reset, [this](int state) { post(kMessageState, state); },
                    &_cancel, job.maxUnpackedBytes);
                if (!unpacked)
                    error = kErrorUnpack;
            }
            // Unpacked, its contents are in place; not unpacked (nor
            // downloaded whole), it is never used again (the next job
            // downloads afresh) and would only hold the room. One that
            // cannot be removed stays written down: the next start removes it.
            if (!packageMade || RemovePackageFile(job.packageFile))
                package_unpacker::RecordPackageFile(job.storagePath, "");
        } else {
            package_unpacker::LogRefusal(job.storagePath, updateLock);
        }
    }
    // The folder's lock let go and the job free before the last message is
    // out, so that its handler finds the folder free and may start the next
    // job at once.
    _busy.store(false);
    if (error < 0)
        post(kMessageSuccess, 0);
    else
        post(kMessageError, error);
}

int Updater::download(const Job& job, bool& packageMade)
{
    packageMade = false;
    // Written the one way a file of the program's is: never through a link,
    // never into another user's file or anything but a regular file, and
    // never blocked by what stands at the path (a FIFO).
    std::string refused;
    files::FileDescriptor file(
        files::openOwnFile(job.packageFile, O_WRONLY | O_CREAT | O_TRUNC, files::FileOwner::ThisUser, refused, 0644));
    if (!file.valid()) {
        const std::string why = files::ownFileRefusal(refused, errno);
        cocos2d::log("-----Updater: cannot create the package file %s: %s----", job.packageFile.c_str(), why.c_str());
        return kErrorCreateFile;
    }
    packageMade = true;
    post(kMessageState, kStateDownloadStart);

    Sha256Stream digest;
    bool written = true;
    std::string stopReason;
    int lastPercent = -1;
    const auto start = std::chrono::steady_clock::now();
    updater_transfer::Request request;
    request.url = job.packageUrl;
    request.freshConnect = true;
    request.stallTimeoutSeconds = long(job.stallTimeoutSeconds);
    request.cancel = &_cancel;
    request.onData = [&](const char* data, size_t size) {
        if (_cancel.load())
            return false;
        digest.Update(data, size);
        written = files::writeAll(file.get(), data, size);
        if (!written)
            stopReason = std::string("cannot write the package file: ") + std::strerror(errno);
        return written;
    };
    // Only changes are posted: one message per libcurl call would hold the
    // one-per-frame pump back far behind the download.
    request.onProgress = [&](int64_t total, int64_t now) {
        const int percent = total > 0 ? int(now * 100 / total) : 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            post(kMessageProgress, percent);
        }
        // A server that trickles a byte now and then never trips the stall
        // rule; the average since the start bounds the whole download.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (job.minimumAverageBytesPerSecond > 0 && seconds >= double(job.minimumAverageAfterSeconds) &&
            double(now) < double(job.minimumAverageBytesPerSecond) * seconds) {
            char reason[160];
            std::snprintf(reason, sizeof(reason), "slower than %u bytes a second on average after %u s",
                          job.minimumAverageBytesPerSecond, job.minimumAverageAfterSeconds);
            stopReason = reason;
            return false;
        }
        return !_cancel.load();
    };
    request.stopReason = [&] { return stopReason; };
    const updater_transfer::Outcome outcome = updater_transfer::Perform(request);
    const bool closed = ::close(file.release()) == 0;
    if (!closed && outcome == updater_transfer::Outcome::Completed && written)
        cocos2d::log("-----Updater: cannot write the package file: %s----", std::strerror(errno));

    bool verified = true;
    if (outcome == updater_transfer::Outcome::Completed && closed && !job.expectedSha256.empty() &&
        !Sha256Stream::SameDigest(digest.FinishHex(), job.expectedSha256)) {
        cocos2d::log("-----Updater: package sha256 mismatch, not unpacked----");
        verified = false;
    }
    // A partial or unverified package is never used: runJob removes it.
    if (outcome != updater_transfer::Outcome::Completed || !written || !closed || !verified)
        return kErrorNetwork;
    post(kMessageState, kStateDownloadDone);
    return -1;
}

bool Updater::removeDirectory(const char* path)
{
    return files::removeDirectory(TextOrEmpty(path));
}

bool Updater::createDirectory(const char* path)
{
    return files::createDirectory(TextOrEmpty(path));
}

void Updater::registerScriptHandler(int handler)
{
    if (handler == _scriptHandler)
        return;
    releaseScriptHandler();
    _scriptHandler = handler;
}

void Updater::unregisterScriptHandler()
{
    releaseScriptHandler();
}

void Updater::releaseScriptHandler()
{
    if (_scriptHandler != 0)
        RemoveHandlerFromScriptEngine(_scriptHandler);
    _scriptHandler = 0;
}

void Updater::setDelegate(std::function<void(int)> onError, std::function<void(int)> onProgress,
                          std::function<void()> onSuccess)
{
    delete _delegate;
    _delegate = new FunctionDelegate(std::move(onError), std::move(onProgress), std::move(onSuccess));
}
