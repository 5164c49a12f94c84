#pragma once

#include <functional>
#include <string>

namespace cocos2d {

enum class LanguageType
{
    ENGLISH = 0,
    CHINESE,
    FRENCH,
    ITALIAN,
    GERMAN,
    SPANISH,
    DUTCH,
    RUSSIAN,
    KOREAN,
    JAPANESE,
    HUNGARIAN,
    PORTUGUESE,
    ARABIC,
    NORWEGIAN,
    POLISH,
    TURKISH,
    UKRAINIAN,
    ROMANIAN,
    BULGARIAN
};

// The application run loop. A program derives its delegate from this class;
// run() launches it, then loops until the view closes: pump input, one
// director frame, wait for the next animation interval.
class Application
{
public:
    enum class Platform
    {
        OS_WINDOWS,
        OS_LINUX,
        OS_MAC,
        OS_ANDROID,
        OS_IPHONE,
        OS_IPAD,
        OS_BLACKBERRY,
        OS_NACL,
        OS_EMSCRIPTEN,
        OS_TIZEN,
        OS_WINRT,
        OS_WP8
    };

    Application();
    virtual ~Application();
    // The application object made last (null before one exists).
    static Application* getInstance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void initGLContextAttrs() {}

    // Returns 0 after a normal end, 1 when launching failed.
    int run();
    virtual void setAnimationInterval(double interval);

    // Virtual time: frames follow each other without waiting and each lasts
    // one animation interval.
    void setVirtualTime(bool enabled) { _virtualTime = enabled; }
    // Ends the director after this many frames (0: no limit).
    void setFrameLimit(unsigned int frames) { _frameLimit = frames; }
    unsigned int getFramesRun() const { return _framesRun; }

    virtual LanguageType getCurrentLanguage();
    virtual const char* getCurrentLanguageCode();
    virtual Platform getTargetPlatform() { return Platform::OS_LINUX; }
    // Hands the URL to the installed opener; false without one.
    virtual bool openURL(const std::string& url);
    void setURLOpener(const std::function<bool(const std::string&)>& opener) { _urlOpener = opener; }

protected:
    bool _virtualTime = false;
    unsigned int _frameLimit = 0;
    unsigned int _framesRun = 0;
    std::function<bool(const std::string&)> _urlOpener;
    std::string _languageCode;
};

// Device services; headless values here.
class Device
{
public:
    static int getDPI();
    static void setAccelerometerEnabled(bool isEnabled);
    static bool isAccelerometerEnabled();
    static void setAccelerometerInterval(float interval);
    static float getAccelerometerInterval();
    static void setKeepScreenOn(bool value);
    static void vibrate(float duration) {}
};

} // namespace cocos2d
