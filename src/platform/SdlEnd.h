#pragma once

namespace platform {

// The program's last step: the speech sink gives its audio device back, then
// SDL_Quit frees what SDL keeps until then (hints, driver state). Whatever
// used the window, the clipboard or sound must be done before. Runs once.
void endSdl();

// Also at std::exit (a script's os.exit). Called at the start of main, so
// the handler runs before the destructors of what was made later.
void endSdlAtExit();

} // namespace platform
