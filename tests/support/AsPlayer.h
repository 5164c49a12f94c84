#pragma once

// Runs part of a test as the player "nobody": we run the tests as root, who
// may open and remove anything, and what a player meets (a folder it may not
// write, another user's file) shows only to a user without that power.

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/PausedUpdate.h"
#include "support/QuietFork.h"

namespace as_player {

// Runs `part` in a child process as "nobody" and hands back the text it
// answers; "skip" when this cannot be done here (not root).
inline std::string asPlayer(const std::function<std::string()>& part)
{
    if (::geteuid() != 0)
        return "skip";
    int answer[2];
    if (::pipe(answer) != 0)
        return "skip";
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        std::string text = "cannot become the player";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0)
            text = part();
        const bool written = ::write(answer[1], text.data(), text.size()) == ssize_t(text.size());
        _exit(written ? 0 : 1);
    }
    ::close(answer[1]);
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = ::read(answer[0], block, sizeof block)) > 0)
        text.append(block, size_t(got));
    ::close(answer[0]);
    paused_update::exitOf(child, 60);
    return text;
}

// The same where the tests run as a user without root's power; there `part`
// runs in this process, as that user.
inline std::string asPlayerOrSelf(const std::function<std::string()>& part)
{
    return ::geteuid() == 0 ? asPlayer(part) : part();
}

} // namespace as_player
