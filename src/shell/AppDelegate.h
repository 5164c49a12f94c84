#pragma once

#include <string>

#include "engine/2d/Application.h"

struct lua_State;

// The game program's application object. When the engine has finished
// launching, onLaunched wires the subsystems together in a fixed order, runs
// the first Lua texts and starts the game-server client. Created once by the
// shell and never destroyed.
class AppDelegate : public cocos2d::Application
{
public:
    AppDelegate() = default;
    ~AppDelegate() override = default;

    // The launch sequence; always true.
    virtual bool onLaunched();
    // Stops the director's animation and pauses the background music.
    virtual void onEnterBackground();
    // Starts the animation again and resumes the background music.
    virtual void onEnterForeground();
    // Red, green, blue and alpha 8, depth 24, stencil 8.
    virtual void onInitGLContextAttrs();

    // The engine's names for the same callbacks.
    bool applicationDidFinishLaunching() override { return onLaunched(); }
    void applicationDidEnterBackground() override { onEnterBackground(); }
    void applicationWillEnterForeground() override { onEnterForeground(); }
    void initGLContextAttrs() override { onInitGLContextAttrs(); }
};

// The first step of the launch sequence: the updates' folder transactions
// write their storage folders down in `writableFolder` (with its trailing
// "/"; "" writes nothing down), and a merge that the program's end cut short
// in one of them is finished or undone now, before any script reads the
// folder. False (logged) when one is left to mend.
bool startUpdateTransactions(const std::string& writableFolder);

// The Lua text that defines the global __G__TRACKBACK__, the message handler
// of the stack's protected calls (270 characters).
extern const char* const kTrackbackDefinition;
// The Lua text that hands control to the game's scripts.
extern const char* const kUpdateAppStart; // require("src.update.UpdateApp").new("update"):run(true)

// Everything the program registers into the script engine's state L after
// the stack's own sets, every class after its base: the scene classes, the
// engine's modules (lua_module_register), the extension modules and the
// game's modules (lua_game_modules_register, bindings/ProgramBindings.h).
void lua_program_bindings_register(lua_State* L);

// The shutdown steps: the engine's HTTP client, the audio engine, the
// game-server client (when it exists) and the platform adapter. Safe to run
// again: a later run finds nothing left to end. Logs "-----shutdownGameServices----"
// at the first run, and at a later one only when the game-server client was
// started again in between.
void shutdownGameServices();
