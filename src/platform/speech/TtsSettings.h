#pragma once

#include "platform/speech/SapiInterface.h"

namespace platform {
namespace speech {

// The speech parameters as the game sees them, and how they map onto
// espeak-ng:
//   speed  0..10 (default 5): espeak rate 80..175 words/min for 0..5 and
//          175..450 for 5..10, linear in each half, so 5 is espeak's normal;
//   volume 0..1000 (default 500): espeak volume = value / 5, so 500 is
//          espeak's normal 100 and 1000 its loud 200;
//   pitch  0..10 (default 5): espeak pitch = value * 10 (0..100, normal 50).
// Out-of-range values are clamped to the nearest bound.
struct ParameterRange
{
    int minimum;
    int maximum;
    int defaultValue;
    int step; // one ChangePlay* step
};

// False for an unknown kind.
bool rangeOf(int kind, ParameterRange* range);

int espeakRateForSpeed(int speed);
int espeakVolumeForVolume(int volume);
int espeakPitchForPitch(int pitch);

class TtsSettings
{
public:
    TtsSettings();
    // Stores the value clamped to its range; false for an unknown kind.
    bool set(int kind, int value);
    // One step up (direction 1) or down (0); false at the bound or for an
    // unknown kind.
    bool change(int kind, int direction);
    int value(int kind) const;

private:
    int _values[3];
};

// The control dialog without a window: shown or hidden, and which of its
// controls has the focus.
class ControlDialogModel
{
public:
    static constexpr int kControlCount = 4;

    bool visible() const { return _visible; }
    int focus() const { return _focus; }
    void show(bool visible) { _visible = visible; }
    void tab(bool forward);

private:
    bool _visible = false;
    int _focus = 0;
};

} // namespace speech
} // namespace platform
