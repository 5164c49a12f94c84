#pragma once

#include <cstdint>

// Per-thread hook chains and the key-state table, modelled on the Windows
// hooks the game's speech shortcuts were written for. The window layer turns
// its key events into Windows virtual-key codes and key-message flags and runs
// the keyboard chain of its thread before it delivers a key.
namespace platform {

using HookResult = intptr_t;
using HookProc = HookResult (*)(int code, uintptr_t wParam, intptr_t lParam);
using HookHandle = uintptr_t; // 0: no hook

// Hook kinds (the Windows numbers).
constexpr int kHookCallWndProc = 4;
constexpr int kHookKeyboard = 2;
constexpr int kHookCbt = 5;
constexpr int kHookActionCode = 0;

// Windows virtual-key codes used by the program.
namespace vk {
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12; // Alt
constexpr int Escape = 0x1B;
constexpr int Add = 0x6B;      // numpad +
constexpr int Subtract = 0x6D; // numpad -
} // namespace vk

// The calling thread's id as the hook chains know it.
uint64_t currentThreadId();

// Installs `proc` in front of the `kind` chain of thread `threadId`.
// 0 when the kind is unknown or proc is null.
HookHandle installHook(int kind, HookProc proc, uint64_t threadId);
// Removes a hook; false when the handle is not installed.
bool uninstallHook(HookHandle hook);
// Calls the hook after `hook` in its chain, or answers 0 at the chain's end.
HookResult callNextHook(HookHandle hook, int code, uintptr_t wParam, intptr_t lParam);
// Runs the `kind` chain of the calling thread from its first hook; 0 when the
// chain is empty. For the keyboard chain a non-zero result means "swallow".
HookResult runHookChain(int kind, int code, uintptr_t wParam, intptr_t lParam);
// Number of hooks installed for a thread (all kinds).
int hookCount(uint64_t threadId);

// Key-message flags: repeat count in bits 0-15, the previous key state in
// bit 30, the transition (1: key going up) in bit 31.
intptr_t keyMessageFlags(unsigned repeatCount, bool previouslyDown, bool releasing);

// Key-state table fed by the window layer. getAsyncKeyState answers 0x8000
// in the high bit (as a 16-bit value) while the key is down.
void setKeyDown(int virtualKey, bool down);
void clearKeyStates();
int16_t getAsyncKeyState(int virtualKey);

} // namespace platform
