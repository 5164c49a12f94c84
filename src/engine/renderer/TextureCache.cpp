/*
 * Keeps one retained texture per key, built either directly or from images decoded on a worker
 * thread. A path is resolved to a full path, which serves as the key in _textures. An asynchronous
 * request goes through _requests to workerLoop, which posts the decoded image to the main thread,
 * where deliver makes the texture and runs the callback held in _waiting. _mutex guards the two
 * request containers, the id counter and the quit flag, but not _textures, so methods that touch
 * the map belong on the main thread.
 */
#include "engine/renderer/TextureCache.h"

#include <cstdio>
#include <vector>

#include "engine/base/EngineServices.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

TextureCache::TextureCache() = default;

// The flag is cleared first, so deliveries already queued on the scheduler do nothing; the worker
// uses members of this object and must be joined before they go.
TextureCache::~TextureCache()
{
    *_alive = false;
    waitForQuit();
    for (auto& entry : _textures)
        entry.second->release();
}

std::string TextureCache::getDescription() const
{
    return "<TextureCache | Number of textures = " + std::to_string(_textures.size()) + ">";
}

std::string TextureCache::keyFor(const std::string& path) const
{
    return FileUtils::getInstance()->fullPathForFilename(path);
}

Texture2D* TextureCache::addImage(const std::string& filepath)
{
    const std::string fullPath = keyFor(filepath);
    if (fullPath.empty()) {
        log("-----TextureCache: no file %s----", filepath.c_str());
        return nullptr;
    }
    // Looked up before decoding, so a second call for the same file costs no file read and returns
    // the same object.
    if (Texture2D* cached = getTextureForKey(fullPath))
        return cached;
    Image image;
    if (!image.initWithImageFile(fullPath)) {
        log("-----TextureCache: cannot load %s----", filepath.c_str());
        return nullptr;
    }
    auto* texture = new Texture2D();
    if (!texture->initWithImage(&image)) {
        texture->release();
        log("-----TextureCache: cannot make a texture of %s----", filepath.c_str());
        return nullptr;
    }
    texture->setPath(fullPath);
    // The reference from new passes to the map, so there is no extra retain. The caller gets a
    // borrowed pointer and must retain it to keep it past a removal.
    _textures.emplace(fullPath, texture);
    return texture;
}

// A texture already stored under the key wins and the given image is ignored; a null image gives
// null even when the key is cached.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    if (!image)
        return nullptr;
    if (Texture2D* cached = getTextureForKey(key))
        return cached;
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    texture->setPath(key);
    _textures.emplace(key, texture);
    return texture;
}

void TextureCache::addImageAsync(const std::string& filepath, const std::function<void(Texture2D*)>& callback)
{
    std::string fullPath = keyFor(filepath);
    if (fullPath.empty())
        fullPath = filepath; // the worker reports it missing
    std::lock_guard<std::mutex> lock(_mutex);
    const uint64_t id = _nextId++;
    _requests.push_back(AsyncRequest{fullPath, nullptr, id});
    // The callback stays here and not in the worker's request, so unbinding can still reach it
    // after the worker has taken the request. The id ties the two together, keeping several
    // requests for one file apart.
    _waiting.emplace(id, AsyncRequest{fullPath, callback, id});
    // Not joinable before the first request and again after waitForQuit, so a later request starts
    // a new worker with the quit flag reset.
    if (!_worker.joinable()) {
        _quit = false;
        _worker = std::thread(&TextureCache::workerLoop, this);
    }
    _wake.notify_one();
}

void TextureCache::workerLoop()
{
    for (;;) {
        AsyncRequest request;
        {
            // The lock covers just the queue access; reading and decoding run without it, so
            // addImageAsync is not held up by a slow file.
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _quit || !_requests.empty(); });
            // Quit is honoured once the queue is empty, so requests made before it are still
            // decoded and posted.
            if (_requests.empty())
                return; // quitting with nothing left
            request = std::move(_requests.front());
            _requests.pop_front();
        }
        // Released wherever the delivery ends: run, or dropped with a
        // director's scheduler.
        std::shared_ptr<Image> image;
        // Cached textures need no decoding; the main thread looks them up again.
        Data data = FileUtils::getInstance()->getDataFromFile(request.fullPath);
        // Unreadable or undecodable data leaves the image null, yet the delivery is still posted
        // so that the callback hears of the failure.
        if (!data.isNull()) {
            image.reset(new Image(), [](Image* decoded) { decoded->release(); });
            if (!image->initWithImageData(data.getBytes(), data.getSize()))
                image.reset();
        }
        // A weak pointer lets the posted delivery find out that the cache is gone without touching
        // it.
        std::weak_ptr<bool> alive = _alive;
        const uint64_t id = request.id;
        const std::string fullPath = request.fullPath;
        // Through the current director's scheduler, never one already let go.
        services::runOnMainThread([this, alive, id, fullPath, image = std::move(image)] {
            auto token = alive.lock();
            if (token && *token)
                deliver(id, fullPath, image.get());
        });
    }
}

void TextureCache::deliver(uint64_t id, const std::string& fullPath, Image* image)
{
    // Moved out under the lock but called after it is released: the callback may call
    // addImageAsync or an unbind method, which lock the same non-recursive mutex.
    std::function<void(Texture2D*)> callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _waiting.find(id);
        if (found != _waiting.end()) {
            callback = std::move(found->second.callback);
            _waiting.erase(found);
        }
    }
    // With two requests for one file, the first delivery caches the texture and the second finds
    // it here, dropping its own image.
    Texture2D* texture = getTextureForKey(fullPath);
    if (!texture && image) {
        texture = addImage(image, fullPath);
    }
    if (!texture)
        log("-----TextureCache: cannot load %s----", fullPath.c_str());
    if (callback)
        callback(texture);
}

// Clears the callback but leaves the entry, so the file is still loaded and cached. The raw name
// is compared too, because addImageAsync stores it when the path does not resolve.
void TextureCache::unbindImageAsync(const std::string& filename)
{
    const std::string fullPath = keyFor(filename);
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& entry : _waiting)
        if (entry.second.fullPath == fullPath || entry.second.fullPath == filename)
            entry.second.callback = nullptr;
}

void TextureCache::unbindAllImageAsync()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& entry : _waiting)
        entry.second.callback = nullptr;
}

void TextureCache::waitForQuit()
{
    {
        // Setting the flag under the mutex keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
    }
    _wake.notify_all();
    if (_worker.joinable())
        _worker.join();
}

bool TextureCache::reloadTexture(const std::string& fileName)
{
    const std::string fullPath = keyFor(fileName);
    Texture2D* texture = getTextureForKey(fullPath);
    if (!texture)
        return addImage(fileName) != nullptr;
    // Decoded before the texture is touched, so a failed load leaves the old contents in place.
    Image image;
    if (!image.initWithImageFile(fullPath)) {
        log("-----TextureCache: cannot reload %s----", fileName.c_str());
        return false;
    }
    return texture->initWithImage(&image);
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    auto found = _textures.find(key);
    if (found == _textures.end()) {
        // A key given as a file name finds the texture of its full path.
        const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(key);
        if (fullPath.empty() || fullPath == key)
            return nullptr;
        found = _textures.find(fullPath);
        if (found == _textures.end())
            return nullptr;
    }
    return found->second;
}

// Gives up the cache's references; a texture retained elsewhere lives on, but loading its file
// again makes a separate object.
void TextureCache::removeAllTextures()
{
    for (auto& entry : _textures)
        entry.second->release();
    _textures.clear();
}

void TextureCache::removeUnusedTextures()
{
    for (auto it = _textures.begin(); it != _textures.end();) {
        // A count of 1 is the map's own reference, so nobody else has retained the texture.
        if (it->second->getReferenceCount() == 1) {
            it->second->release();
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::removeTexture(Texture2D* texture)
{
    if (!texture)
        return;
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second == texture) {
            it->second->release();
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    // The key is tried as given first, since keys passed with an image need not be file paths.
    auto found = _textures.find(key);
    if (found == _textures.end())
        found = _textures.find(keyFor(key));
    if (found == _textures.end())
        return;
    found->second->release();
    _textures.erase(found);
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const
{
    for (const auto& entry : _textures)
        if (entry.second == texture)
            return entry.first;
    return std::string();
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    unsigned long long totalBytes = 0;
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const unsigned int bpp = texture->getBitsPerPixelForFormat();
        // Widened before multiplying so that large sizes do not overflow an int. For example, 256
        // x 256 at 32 bpp is 262144 bytes, listed as 256 KB.
        const unsigned long long bytes =
            static_cast<unsigned long long>(texture->getPixelsWide()) * texture->getPixelsHigh() * bpp / 8;
        totalBytes += bytes;
        char line[512];
        std::snprintf(line, sizeof(line), "\"%s\" rc=%u id=%u %d x %d @ %u bpp => %llu KB\n", entry.first.c_str(),
                      texture->getReferenceCount(), texture->getName(), texture->getPixelsWide(),
                      texture->getPixelsHigh(), bpp, bytes / 1024);
        info += line;
    }
    char total[128];
    // Summed in bytes and rounded down once, so the total can exceed the sum of the lines: two
    // textures of 1536 bytes list 1 KB each but total 3 KB.
    std::snprintf(total, sizeof(total), "TextureCache dumpDebugInfo: %zu textures, for %llu KB (%.2f MB)\n",
                  _textures.size(), totalBytes / 1024, totalBytes / (1024.0 * 1024.0));
    return info + total;
}

} // namespace cocos2d
