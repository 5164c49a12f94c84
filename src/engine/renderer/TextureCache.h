#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/base/Ref.h"

namespace cocos2d {

class Image;
class Scheduler;
class Texture2D;

// Textures by key (the file's full path, or a key given with an image).
//
// addImage loads at once. addImageAsync decodes the file on a worker thread;
// the texture is made, cached and handed to the callback on the main thread
// by the director's scheduler, in a frame after the call (also when the
// texture was cached already). A file that cannot be read or decoded gives
// the callback a null texture and a log line.
class TextureCache : public Ref
{
public:
    TextureCache();
    ~TextureCache() override;

    std::string getDescription() const;

    Texture2D* addImage(const std::string& filepath);
    Texture2D* addImage(Image* image, const std::string& key);
    void addImageAsync(const std::string& filepath, const std::function<void(Texture2D*)>& callback);
    // Drops the callbacks still waiting for that file (they are not called).
    void unbindImageAsync(const std::string& filename);
    void unbindAllImageAsync();

    // Decodes the file again into the same texture object.
    bool reloadTexture(const std::string& fileName);
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeAllTextures();
    // Removes the textures no one else holds.
    void removeUnusedTextures();
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);
    std::string getTextureFilePath(Texture2D* texture) const;
    // "\"<key>\" rc=<n> id=<name> <w> x <h> @ <bpp> bpp => <kb> KB" per texture, then a total line.
    std::string getCachedTextureInfo() const;
    // Stops the worker thread after the requests in flight.
    void waitForQuit();

private:
    struct AsyncRequest
    {
        std::string fullPath;
        std::function<void(Texture2D*)> callback;
        uint64_t id;
    };
    std::string keyFor(const std::string& path) const;
    void workerLoop();
    // `image` (may be null) stays its caller's.
    void deliver(uint64_t id, const std::string& fullPath, Image* image);

    std::unordered_map<std::string, Texture2D*> _textures; // retained

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<AsyncRequest> _requests;            // waiting for the worker
    std::unordered_map<uint64_t, AsyncRequest> _waiting; // decoding or delivering, by id
    std::thread _worker;
    bool _quit = false;
    uint64_t _nextId = 1;
    // Shared with deliveries queued on the scheduler, which run only while it is set.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace cocos2d
