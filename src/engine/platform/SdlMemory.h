#pragma once

namespace cocos2d {

// Under AddressSanitizer, the blocks SDL itself allocates go through a
// function of their own (`orvane_sdl_own_allocation`), which the leak
// checker's suppressions name: SDL keeps its hints, subsystem tables and
// driver state for the life of the process. Blocks that SDL_mixer allocates,
// and whatever our callbacks allocate on SDL's threads, stay checked.
// Elsewhere this does nothing. Call it before SDL is first used.
void nameSdlAllocations();

} // namespace cocos2d
