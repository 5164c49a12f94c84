/*
 * Takes the shared SdlAudioDevice through one acquire and release for each pairing of a card
 * folder with an SDL_AUDIODRIVER setting, then checks which SDL driver is current and whether the
 * notice about silent play was logged. A temporary folder stands in for the card list, holding a
 * controlC0 file when a card is to be found. Folder and variable are process-wide state that
 * acquire depends on, so both are set before it and set again after the loop.
 */
#include "engine/platform/sounddevice/SdlAudioDevice.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <SDL.h>
#include <string>
#include <vector>

TEST(SdlAudioDeviceTest, WithoutASoundCardItPlaysSilentlyUnlessADriverIsChosen)
{
    const std::string silently = "-----no sound card: sound plays silently----";
    const struct
    {
        const char* what;
        bool soundCard;
        std::optional<std::string> driver; // SDL_AUDIODRIVER; nullopt: unset
        bool saysSilent;
    } cases[] = {
        {"no card, no driver chosen", false, std::nullopt, true},
        {"no card, an empty choice", false, std::string(), true},
        {"no card, the silent driver chosen", false, std::string("dummy"), false},
        {"a card, no driver chosen", true, std::nullopt, false},
    };
    auto& device = cocos2d::sounddevice::SdlAudioDevice::instance();
    ASSERT_FALSE(device.isOpen()) << "another test left the device open";
    const char* before = getenv("SDL_AUDIODRIVER");
    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // getenv returned.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string cards = folder.file("snd");
        if (c.soundCard)
            folder.write("snd/controlC0", "");
        device.setSoundCardFolder(cards);
        if (c.driver)
            setenv("SDL_AUDIODRIVER", c.driver->c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        // Made anew each round, so a notice from one case is not counted in the next.
        LogCapture log;
        const bool opened = device.acquire();
        std::vector<std::string> said;
        for (const std::string& line : log.lines())
            if (line == silently)
                said.push_back(line);
        EXPECT_EQ(said.size(), c.saysSilent ? 1u : 0u);
        if (!c.soundCard) {
            EXPECT_TRUE(opened);
            EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
        } else if (opened) { // a machine without a card fails here; one with a sound server plays through it
            EXPECT_STRNE(SDL_GetCurrentAudioDriver(), "dummy");
        }
        // Paired with acquire, so the next round opens the device afresh.
        if (opened)
            device.release();
    }
    device.setSoundCardFolder("/dev/snd");
    if (saved)
        setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
