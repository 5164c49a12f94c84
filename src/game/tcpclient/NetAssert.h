#pragma once

// Consistency checks of the game client. They stay active in every build and
// never stop the program: a failed check logs its condition text and where it
// failed, and the caller then returns or goes on as documented.
void NetAssertFailed(const char* condition, const char* file, int line);

// Evaluates to the truth of `cond`; logs `text` when it is false.
#define NET_ASSERT(cond, text) \
    (static_cast<bool>(cond) ? true : (NetAssertFailed((text), __FILE__, __LINE__), false))
