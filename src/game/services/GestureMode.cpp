/*
 * Holds one process-wide flag, read and written without any locking.
 */
#include "game/services/GestureMode.h"

namespace {
bool g_gesturesMode = false;
}

bool GetGesturesMode()
{
    return g_gesturesMode;
}

void SetGesturesMode(bool on)
{
    g_gesturesMode = on;
}
