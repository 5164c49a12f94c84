#pragma once

namespace platform {

// The program's last step: the speech sink gives its audio device back, then
// SDL_Quit frees what SDL keeps until then (hints, driver state). Whatever
// used the window, the clipboard or sound must be done before. Runs once.
void endSdl();

// Also at std::exit (a script's os.exit). Called at the start of main, so
// the handler runs before the destructors of what was made later.
void endSdlAtExit();

// Under a leak checker (the sanitizer build, or its runtime preloaded): the
// GL libraries SDL loads for a window's context (the EGL or GLX vendor
// library, its dispatch, Mesa's driver and LLVM) keep blocks past SDL_Quit's
// unloading of them. Once unloaded, their globals are no longer scanned and
// their frames have no name, so those blocks would be reported as leaks of
// no module that a suppression could name. Kept loaded for the rest of the
// process, they stay reachable as they are in a running program; every block
// of ours is still checked. Call once a window has its GL context. Without a
// leak checker nothing is done.
void keepLibrariesLoadedUnderLeakCheck();

} // namespace platform
