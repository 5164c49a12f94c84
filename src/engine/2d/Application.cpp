/*
 * Drives a program from launch to shutdown: run() lets the delegate set up, then repeats input,
 * one director frame and a wait until the view closes or the director ends. The newest Application
 * registers itself in a file-level pointer for getInstance(). Language lookup goes from the LANG
 * variable through a two-letter code to an enum value. The Device functions only store or return
 * plain values.
 */
#include "engine/2d/Application.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/GLView.h"

namespace cocos2d {

namespace {
Application* g_application = nullptr;
bool g_accelerometerEnabled = false;
float g_accelerometerInterval = 1.0f / 60;
} // namespace

Application::Application()
{
    g_application = this;
}

Application::~Application()
{
    // An older object destroyed after a newer one was made must not unregister the newer one.
    if (g_application == this)
        g_application = nullptr;
}

Application* Application::getInstance()
{
    return g_application;
}

void Application::setAnimationInterval(double interval)
{
    Director::getInstance()->setAnimationInterval(interval);
}

int Application::run()
{
    initGLContextAttrs();
    if (!applicationDidFinishLaunching())
        return 1;

    Director* director = Director::getInstance();
    director->retain();
    // Passed on once, after launching, so the delegate can still choose virtual time while it
    // launches.
    director->setVirtualTime(_virtualTime);
    GLView* view = director->getOpenGLView();
    if (!view) {
        log("-----Application::run: no view----");
        director->release();
        return 1;
    }
    view->retain(); // the director drops it when it ends

    using Clock = std::chrono::steady_clock;
    auto nextFrame = Clock::now();
    _framesRun = 0;
    while (!view->windowShouldClose()) {
        view->pollEvents();
        director->mainLoop();
        if (director->hasEnded())
            break; // that call was the end, not a frame
        ++_framesRun;
        // With a limit of 3, the third frame asks for the end and the next mainLoop call carries
        // it out uncounted.
        if (_frameLimit && _framesRun >= _frameLimit)
            director->end();
        if (!_virtualTime) {
            // The deadline advances by whole intervals, so small sleep errors do not add up. At
            // 1/60 s, a frame that took 5 ms sleeps about 11.7 ms; one that took 30 ms restarts
            // the schedule from now.
            nextFrame += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(director->getAnimationInterval()));
            auto now = Clock::now();
            if (nextFrame > now)
                std::this_thread::sleep_until(nextFrame);
            else
                nextFrame = now; // late: do not try to catch up
        }
    }
    // The view closed on its own: end the director, then run its last frame.
    if (!director->hasEnded()) {
        director->end();
        director->mainLoop();
    }
    view->release();
    director->release();
    return 0;
}

LanguageType Application::getCurrentLanguage()
{
    std::string code = getCurrentLanguageCode();
    static const struct { const char* code; LanguageType type; } table[] = {
        {"zh", LanguageType::CHINESE}, {"fr", LanguageType::FRENCH},    {"it", LanguageType::ITALIAN},
        {"de", LanguageType::GERMAN},  {"es", LanguageType::SPANISH},   {"nl", LanguageType::DUTCH},
        {"ru", LanguageType::RUSSIAN}, {"ko", LanguageType::KOREAN},    {"ja", LanguageType::JAPANESE},
        {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE}, {"ar", LanguageType::ARABIC},
        {"nb", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},  {"tr", LanguageType::TURKISH},
        {"uk", LanguageType::UKRAINIAN}, {"ro", LanguageType::ROMANIAN}, {"bg", LanguageType::BULGARIAN},
    };
    // "de_DE.UTF-8" arrives here as "de" and gives GERMAN; a code not in the table, such as "sv",
    // ends as ENGLISH.
    for (const auto& entry : table)
        if (code == entry.code)
            return entry.type;
    return LanguageType::ENGLISH;
}

const char* Application::getCurrentLanguageCode()
{
    const char* lang = std::getenv("LANG");
    _languageCode = "en";
    if (lang && std::strlen(lang) >= 2 && std::strcmp(lang, "C") != 0 && std::strncmp(lang, "POSIX", 5) != 0)
        _languageCode.assign(lang, 2);
    // Points into _languageCode, so it holds only until the next call or the object's end.
    return _languageCode.c_str();
}

bool Application::openURL(const std::string& url)
{
    // Calling an empty std::function would throw, hence the test.
    return _urlOpener ? _urlOpener(url) : false;
}

int Device::getDPI()
{
    return 96;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    g_accelerometerEnabled = isEnabled;
}

bool Device::isAccelerometerEnabled()
{
    return g_accelerometerEnabled;
}

void Device::setAccelerometerInterval(float interval)
{
    // A refused interval leaves the last accepted one in force.
    if (!acceptFinite("Device setAccelerometerInterval", {interval}))
        return;
    g_accelerometerInterval = interval;
}

float Device::getAccelerometerInterval()
{
    return g_accelerometerInterval;
}

void Device::setKeepScreenOn(bool)
{
}

} // namespace cocos2d
