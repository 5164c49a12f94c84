#include "engine/extension/assets/AssetsManagerEx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <openssl/evp.h>

#include "encoding/Hex.h"
#include "encoding/UrlPath.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/extension/assets/AssetsManager.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "files/Folders.h"
#include "files/Paths.h"
#include "engine/network/transfer/UpdaterTransfer.h"
#include "engine/platform/LoggedFileWrite.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace extension {

namespace {

using Code = EventAssetsManagerEx::EventCode;

constexpr size_t kMaxManifestBytes = size_t(16) << 20;
constexpr uint64_t kMaxAssetBytes = uint64_t(256) << 20;
const char kStoredManifest[] = "project.manifest";

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// One line an update, however many of its transfers go over plain http.
class PlainHttpWarning
{
public:
    void check(const std::string& url)
    {
        if (_said || url.empty() || updater_transfer::IsHttps(url))
            return;
        _said = true;
        log("AssetsManagerEx: %s is plain http; its content is not protected in transit", url.c_str());
    }

private:
    bool _said = false;
};

// Same limits as AssetsManager: connecting, stalling and, for a manifest
// (a short text), the whole transfer are bounded.
// Stops when `cancel` is set: the manager is going away and waits for this.
bool fetch(const std::string& url, std::string* body, uint64_t limit, bool manifest, PlainHttpWarning& plain,
           const std::atomic<bool>& cancel)
{
    plain.check(url);
    updater_transfer::Request request;
    request.url = url;
    request.connectTimeoutSeconds = AssetsManager::kDefaultConnectTimeoutSeconds;
    request.stallTimeoutSeconds = AssetsManager::kDefaultStallTimeoutSeconds;
    request.stallBytesPerSecond = AssetsManager::kStallBytesPerSecond;
    if (manifest)
        request.timeoutMilliseconds = long(AssetsManager::kDefaultVersionFileTimeoutSeconds) * 1000;
    request.onData = [&](const char* data, size_t size) {
        if (body->size() + size > limit)
            return false;
        body->append(data, size);
        return true;
    };
    request.onProgress = [&cancel](int64_t, int64_t) { return !cancel.load(); };
    request.cancel = &cancel;
    return updater_transfer::Perform(request) == updater_transfer::Outcome::Completed;
}

std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    return encoding::lowerHex(digest, length);
}

// Replaces the file whole or leaves it as it was: false with `why`, the
// system's reason (a full disk, say), the failure logged with the path.
bool writeFile(const std::string& path, const std::string& data, std::string& why)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!std::filesystem::create_directories(folder, ec) && ec) {
        why = ec.message();
        log("cocos2d: cannot create %s: %s", folder.c_str(), why.c_str());
        return false;
    }
    files::Report report;
    if (files::writeFileAtomically(path, data.data(), data.size(), &report))
        return true;
    log("cocos2d: %s", report.failureText().c_str());
    why = report.error != 0 ? std::strerror(report.error) : report.failure;
    return false;
}

// An update's assets and manifest wait in a hidden folder beside the storage
// folder, ".<storage>.incoming", until every one has arrived, then move in
// all at once. Beside the folder the path resolves to: "<folder>/." (or a
// link) stages beside the folder, never inside it.
std::string incomingFolderOf(const std::string& storage)
{
    std::string folder = files::resolvedPath(files::withoutTrailingSlashes(storage));
    if (folder.empty())
        folder = files::withoutTrailingSlashes(storage);
    const size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return (slash == std::string::npos ? parent + "/" : parent) + hiddenNameBeside(name, ".incoming");
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

bool holds(const std::string& path, const std::string& data)
{
    return isRegularFile(path) && fileText(path) == data;
}

// As writeFile, but a file that holds the data already is left alone: on a
// full disk, rewriting it (a second copy while the first still exists) would
// fail an update that needs no room for it.
bool writeFileUnlessHeld(const std::string& path, const std::string& data, std::string& why)
{
    return holds(path, data) || writeFile(path, data, why);
}

void postToMainThread(std::function<void()> function)
{
    Director::runOnMainThread(std::move(function));
}

} // namespace

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code,
                                           float percent, float percentByFile, const std::string& assetId,
                                           const std::string& message, int curleCode, int curlmCode)
    : EventCustom(eventName), _manager(manager), _code(code), _percent(percent), _percentByFile(percentByFile),
      _assetId(assetId), _message(message), _curleCode(curleCode), _curlmCode(curlmCode)
{
}

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath)
{
    auto* manager = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (manager != nullptr)
        manager->autorelease();
    return manager;
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath)
    : _storagePath(withSlash(storagePath)), _self(std::make_shared<AssetsManagerEx*>(this))
{
    char name[64];
    std::snprintf(name, sizeof name, "__cc_assets_manager_%p", static_cast<void*>(this));
    _eventName = name;
    _localManifest = new Manifest();
    _remoteManifest = new Manifest();
    // A merge the program's end cut short is finished or undone first: the
    // stored manifest tells which version the folder holds.
    package_unpacker::RemoveLeftovers(_storagePath);
    auto* files = FileUtils::getInstance();
    std::string text = files->getStringFromFile(_storagePath + kStoredManifest);
    if (text.empty() || !_localManifest->parse(text)) {
        text = files->getStringFromFile(manifestUrl);
        if (!text.empty())
            _localManifest->parse(text);
    }
    if (!_localManifest->isLoaded())
        log("AssetsManagerEx: no local manifest at %s", manifestUrl.c_str());
}

AssetsManagerEx::~AssetsManagerEx()
{
    *_self = nullptr;
    _worker.cancelAndJoin();
    _localManifest->release();
    _remoteManifest->release();
}

void AssetsManagerEx::dispatch(Code code, float percent, const std::string& assetId, const std::string& message)
{
    EventAssetsManagerEx event(_eventName, this, code, percent, percent, assetId, message);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void AssetsManagerEx::checkUpdate() { start(false); }

void AssetsManagerEx::update() { start(true); }

void AssetsManagerEx::downloadFailedAssets() { start(true); }

void AssetsManagerEx::start(bool download)
{
    if (isBusy())
        return;
    if (_worker.joinable())
        _worker.join();
    if (!_localManifest->isLoaded()) {
        dispatch(Code::ERROR_NO_LOCAL_MANIFEST, 0, "", "no local manifest");
        return;
    }
    _state = download ? State::UPDATING : State::DOWNLOADING_MANIFEST;
    const std::string manifestUrl = _localManifest->getManifestFileUrl();
    const std::map<std::string, Manifest::Asset> startAssets = _localManifest->getAssets();
    const std::string startVersion = _localManifest->getVersion();
    const std::string storage = _storagePath;
    auto self = _self;
    auto cancel = _cancel;
    auto finished = _finished;
    finished->store(false);

    // Every report goes to the main thread; the last one marks the end.
    _worker.start([=] {
        auto report = [self](std::function<void(AssetsManagerEx*)> what) {
            postToMainThread([self, what] {
                if (*self)
                    what(*self);
            });
        };
        // One update of a storage folder at a time, across processes: another
        // one's staged files are never touched, and its storage folder
        // changes under this one only in between. Let go before the last
        // report, so that its handler finds the folder free.
        std::unique_ptr<files::StorageUpdateLock> updateLock;
        auto end = [&](std::function<void(AssetsManagerEx*)> what) {
            updateLock.reset();
            finished->store(true);
            report(what);
        };
        PlainHttpWarning plain;
        std::string text;
        if (!fetch(manifestUrl, &text, kMaxManifestBytes, true, plain, *cancel)) {
            end([](AssetsManagerEx* m) {
                m->_state = State::FAIL_TO_UPDATE;
                m->dispatch(Code::ERROR_DOWNLOAD_MANIFEST, 0, "", "cannot download the manifest");
            });
            return;
        }
        auto remote = std::make_shared<Manifest>();
        if (!remote->parse(text)) {
            end([](AssetsManagerEx* m) {
                m->_state = State::FAIL_TO_UPDATE;
                m->dispatch(Code::ERROR_PARSE_MANIFEST, 0, "", "cannot parse the manifest");
            });
            return;
        }
        // The first update of a fresh install makes the whole storage path.
        if (download)
            package_unpacker::CreateStoragePath(storage);
        // An update is written down before it takes the lock: whatever a kill
        // leaves from here on (the lock file included) the next start clears.
        // No update goes on that could not be written down so.
        if (download && !package_unpacker::RecordStorageFolder(storage, "")) {
            end([](AssetsManagerEx* m) {
                m->_state = State::FAIL_TO_UPDATE;
                m->dispatch(Code::UPDATE_FAILED, 0, "", "the update cannot be written down for the next start");
            });
            return;
        }
        if (download || std::filesystem::is_directory(storage))
            updateLock = std::make_unique<files::StorageUpdateLock>(storage);
        if (download && !updateLock->held()) {
            const std::string message = updateLock->refusal();
            package_unpacker::LogRefusal(storage, *updateLock);
            report([message](AssetsManagerEx* m) { m->dispatch(Code::ERROR_UPDATING, 0, "", message); });
            end([message](AssetsManagerEx* m) {
                m->_state = State::FAIL_TO_UPDATE;
                m->dispatch(Code::UPDATE_FAILED, 0, "", message);
            });
            return;
        }
        const bool locked = updateLock && updateLock->held();
        // The storage folder may have taken an update since this manager
        // read its manifest (another manager's, or another process's).
        std::string localVersion = startVersion;
        std::map<std::string, Manifest::Asset> localAssets = startAssets;
        Manifest stored;
        if (stored.parse(fileText(storage + kStoredManifest))) {
            localVersion = stored.getVersion();
            localAssets = stored.getAssets();
        }
        const bool upToDate = remote->getVersion() == localVersion;
        const std::string incoming = incomingFolderOf(storage);
        const std::string stagedManifest = incoming + "/" + kStoredManifest;
        // What waits for another manifest, or for the version already in
        // place, can never move in: its room is given back.
        if (locked && (upToDate || !holds(stagedManifest, text)))
            files::removeDirectory(incoming);
        if (upToDate || !download) {
            end([remote, upToDate](AssetsManagerEx* m) {
                m->_remoteManifest->parse(remote->getText());
                m->_state = upToDate ? State::UP_TO_DATE : State::NEED_UPDATE;
                m->dispatch(upToDate ? Code::ALREADY_UP_TO_DATE : Code::NEW_VERSION_FOUND);
            });
            return;
        }
        std::vector<std::pair<std::string, std::string>> changed; // id, md5
        for (const auto& [id, asset] : remote->getAssets()) {
            auto local = localAssets.find(id);
            if (local == localAssets.end() || asset.md5.empty() || local->second.md5 != asset.md5 ||
                !std::filesystem::exists(storage + id))
                changed.emplace_back(id, asset.md5);
        }
        auto failed = [&](const std::string& message) {
            end([message](AssetsManagerEx* m) {
                m->_state = State::FAIL_TO_UPDATE;
                m->dispatch(Code::UPDATE_FAILED, 0, "", message);
            });
        };
        // An update cut short by the program's end is undone first.
        if (!package_unpacker::RemoveLeftovers(storage)) {
            failed("an earlier update of the storage folder is still to be undone");
            return;
        }
        // What arrived for this very manifest before is kept: a retry
        // fetches only the rest.
        std::string why;
        if (!writeFileUnlessHeld(stagedManifest, text, why)) {
            failed("cannot write the manifest: " + why);
            return;
        }
        size_t failures = 0;
        for (size_t i = 0; i < changed.size() && !cancel->load(); ++i) {
            // Named copies: lambdas below capture them (structured bindings cannot be captured in C++17).
            const std::string id = changed[i].first;
            const std::string& md5 = changed[i].second;
            std::string data;
            std::string problem;
            if (!package_unpacker::IsSafeEntryName(id.c_str(), id.size()))
                problem = "the asset's name leaves the storage folder";
            else if (id != kStoredManifest && isRegularFile(incoming + "/" + id))
                problem.clear(); // arrived whole in an earlier try
            else if (!fetch(remote->getPackageUrl() + encoding::percentEncodedPath(id), &data, kMaxAssetBytes, false,
                            plain, *cancel))
                problem = "cannot download the asset";
            else if (!md5.empty() && md5Hex(data) != md5)
                problem = "the asset's MD5 does not match";
            else if (!writeFile(incoming + "/" + id, data, why))
                problem = "cannot write the asset " + id + ": " + why;
            const float percent = 100.f * static_cast<float>(i + 1) / static_cast<float>(changed.size());
            if (!problem.empty()) {
                ++failures;
                const std::string message = problem;
                report([id, message](AssetsManagerEx* m) { m->dispatch(Code::ERROR_UPDATING, 0, id, message); });
                continue;
            }
            report([id, percent](AssetsManagerEx* m) {
                // A listener may let go of the manager at the first event:
                // it stays until this report ends and tells no more.
                m->retain();
                m->dispatch(Code::ASSET_UPDATED, percent, id);
                if (m->getReferenceCount() > 1)
                    m->dispatch(Code::UPDATE_PROGRESSION, percent, id);
                m->release();
            });
        }
        if (failures > 0 || cancel->load()) {
            failed("some assets failed");
            return;
        }
        // An asset of that name would have taken the manifest's place.
        if (remote->getAssets().count(kStoredManifest) != 0 && !writeFileUnlessHeld(stagedManifest, text, why)) {
            failed("cannot write the manifest: " + why);
            return;
        }
        // What moves in is what was staged: a swap of a folder above may have
        // taken the staged files away meanwhile (a later asset's write then
        // made the folder anew, without the rest).
        std::string missing;
        if (!holds(stagedManifest, text))
            missing = kStoredManifest;
        for (size_t i = 0; i < changed.size() && missing.empty(); ++i)
            if (changed[i].first != kStoredManifest && !isRegularFile(incoming + "/" + changed[i].first))
                missing = changed[i].first;
        if (!missing.empty()) {
            log("AssetsManagerEx: %s went missing from %s before it moved in", missing.c_str(), incoming.c_str());
            failed("the staged files went missing before they moved in");
            return;
        }
        // The manifest moves in last: it is the update's commit.
        if (!package_unpacker::MergeInto(incoming, storage, kStoredManifest)) {
            failed("cannot move the assets into the storage folder");
            return;
        }
        end([remote](AssetsManagerEx* m) {
            m->_localManifest->parse(remote->getText());
            m->_remoteManifest->parse(remote->getText());
            auto* files = FileUtils::getInstance();
            const auto paths = remote->getSearchPaths();
            for (auto it = paths.rbegin(); it != paths.rend(); ++it)
                if (package_unpacker::IsSafeEntryName(it->c_str(), it->size()))
                    files->addSearchPath(m->_storagePath + *it, true);
            files->addSearchPath(m->_storagePath, true);
            m->_state = State::UP_TO_DATE;
            m->dispatch(Code::UPDATE_FINISHED);
        });
    }, cancel.get());
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(
    AssetsManagerEx* manager, const std::function<void(EventAssetsManagerEx*)>& callback)
{
    if (manager == nullptr)
        return nullptr;
    auto* listener = new (std::nothrow) EventListenerAssetsManagerEx();
    if (listener == nullptr)
        return nullptr;
    const bool made = listener->init(manager->getEventName(), [callback](EventCustom* event) {
        if (callback)
            callback(static_cast<EventAssetsManagerEx*>(event));
    });
    return autoreleaseIfInitialised(listener, made);
}

} // namespace extension
} // namespace cocos2d
