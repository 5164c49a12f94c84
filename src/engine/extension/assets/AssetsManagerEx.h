#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/Event.h"
#include "engine/base/EventListener.h"
#include "engine/extension/assets/Manifest.h"
#include "engine/network/transfer/TransferThread.h"

namespace cocos2d {
namespace extension {

class AssetsManagerEx;

// What an AssetsManagerEx reports, dispatched on the main thread under the
// manager's own event name.
class EventAssetsManagerEx : public EventCustom
{
public:
    enum class EventCode
    {
        ERROR_NO_LOCAL_MANIFEST,
        ERROR_DOWNLOAD_MANIFEST,
        ERROR_PARSE_MANIFEST,
        NEW_VERSION_FOUND,
        ALREADY_UP_TO_DATE,
        UPDATE_PROGRESSION,
        ASSET_UPDATED,
        ERROR_UPDATING,
        UPDATE_FINISHED,
        UPDATE_FAILED,
        ERROR_DECOMPRESS,
    };

    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code, float percent = 0,
                         float percentByFile = 0, const std::string& assetId = "", const std::string& message = "",
                         int curleCode = 0, int curlmCode = 0);

    EventCode getEventCode() const { return _code; }
    int getCURLECode() const { return _curleCode; }
    int getCURLMCode() const { return _curlmCode; }
    std::string getMessage() const { return _message; }
    std::string getAssetId() const { return _assetId; }
    AssetsManagerEx* getAssetsManagerEx() const { return _manager; }
    float getPercent() const { return _percent; }
    float getPercentByFile() const { return _percentByFile; }

private:
    AssetsManagerEx* _manager;
    EventCode _code;
    float _percent;
    float _percentByFile;
    std::string _assetId;
    std::string _message;
    int _curleCode;
    int _curlmCode;
};

// Brings a storage folder to the server's manifest: the local manifest (the
// storage folder's "project.manifest" once an update finished, else the file
// given) names the server's manifest; checkUpdate fetches it and compares
// versions; update downloads every asset that is new or whose MD5 changed,
// checks the MD5 when one is given, writes the files under the storage
// folder (names leaving it are refused), then keeps the server's manifest as
// the local one and puts the manifest's search paths first. Asset names are
// percent-encoded where a URL's path cannot hold them. One update of a
// storage folder runs at a time, across processes: another one ends at once
// in ERROR_UPDATING and UPDATE_FAILED, and an update compares the server's
// manifest with the one the folder holds when it begins. Transfers run on a
// worker thread; events arrive on the main thread.
class AssetsManagerEx : public Ref
{
public:
    enum class State
    {
        UNCHECKED,
        PREDOWNLOAD_VERSION,
        DOWNLOADING_VERSION,
        VERSION_LOADED,
        PREDOWNLOAD_MANIFEST,
        DOWNLOADING_MANIFEST,
        MANIFEST_LOADED,
        NEED_UPDATE,
        UPDATING,
        UP_TO_DATE,
        FAIL_TO_UPDATE,
    };

    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    ~AssetsManagerEx() override;

    void checkUpdate();
    void update();
    void downloadFailedAssets();

    State getState() const { return _state; }
    const std::string& getStoragePath() const { return _storagePath; }
    const Manifest* getLocalManifest() const { return _localManifest; }
    const Manifest* getRemoteManifest() const { return _remoteManifest; }
    const std::string& getEventName() const { return _eventName; }
    bool isBusy() const { return _worker.joinable() && !_finished->load(); }

private:
    void start(bool download);
    void dispatch(EventAssetsManagerEx::EventCode code, float percent = 0, const std::string& assetId = "",
                  const std::string& message = "");

    std::string _storagePath;
    std::string _eventName;
    State _state = State::UNCHECKED;
    Manifest* _localManifest = nullptr;
    Manifest* _remoteManifest = nullptr;
    updater_transfer::TransferThread _worker;
    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> _finished = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<AssetsManagerEx*> _self;
};

// Hears one manager's events.
class EventListenerAssetsManagerEx : public EventListenerCustom
{
public:
    static EventListenerAssetsManagerEx* create(AssetsManagerEx* manager,
                                                const std::function<void(EventAssetsManagerEx*)>& callback);
};

} // namespace extension
} // namespace cocos2d
