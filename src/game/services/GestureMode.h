#pragma once

// Gesture mode: on, the gesture layers take keys, table views follow the
// focus and the platform adapter speaks; off, screens are plain touch screens
// and gesture speech is silent. Off at start. Main thread only.
bool GetGesturesMode();
void SetGesturesMode(bool on);
