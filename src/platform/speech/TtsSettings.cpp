/*
 * Keeps the three speech parameters within their ranges and converts them to espeak's units.
 * TtsSettings stores the caller's units, and the espeak functions clamp again, so they accept any
 * int. ControlDialogModel is separate and only moves a focus index.
 */
#include "platform/speech/TtsSettings.h"

#include <algorithm>

namespace platform {
namespace speech {

namespace {

constexpr ParameterRange kSpeed{0, 10, 5, 1};
constexpr ParameterRange kVolume{0, 1000, 500, 50};
constexpr ParameterRange kPitch{0, 10, 5, 1};

constexpr int kRateMinimum = 80;
constexpr int kRateNormal = 175;
constexpr int kRateMaximum = 450;

} // namespace

bool rangeOf(int kind, ParameterRange* range)
{
    switch (kind) {
    case TTS_PARAM_SPEED: *range = kSpeed; return true;
    case TTS_PARAM_VOLUME: *range = kVolume; return true;
    case TTS_PARAM_PITCH: *range = kPitch; return true;
    default: return false;
    }
}

int espeakRateForSpeed(int speed)
{
    speed = std::clamp(speed, kSpeed.minimum, kSpeed.maximum);
    int half = kSpeed.defaultValue;
    if (speed <= half)
        return kRateMinimum + (kRateNormal - kRateMinimum) * speed / half;
    // Multiplying before dividing keeps the integer steps even: speed 7 gives 175 + 275 * 2 / 5 =
    // 285, and speed 3 in the lower half gives 80 + 95 * 3 / 5 = 137.
    return kRateNormal + (kRateMaximum - kRateNormal) * (speed - half) / (kSpeed.maximum - half);
}

int espeakVolumeForVolume(int volume)
{
    return std::clamp(volume, kVolume.minimum, kVolume.maximum) / 5;
}

int espeakPitchForPitch(int pitch)
{
    return std::clamp(pitch, kPitch.minimum, kPitch.maximum) * 10;
}

// The order must follow the TTS_PARAM_* numbers, which index the array.
TtsSettings::TtsSettings() : _values{kSpeed.defaultValue, kVolume.defaultValue, kPitch.defaultValue}
{
}

bool TtsSettings::set(int kind, int value)
{
    ParameterRange r;
    if (!rangeOf(kind, &r))
        return false;
    _values[kind] = std::clamp(value, r.minimum, r.maximum);
    return true;
}

bool TtsSettings::change(int kind, int direction)
{
    ParameterRange r;
    if (!rangeOf(kind, &r))
        return false;
    int step = direction ? r.step : -r.step;
    int next = std::clamp(_values[kind] + step, r.minimum, r.maximum);
    // A shortened step still counts as a change: volume 980 goes up to 1000 and returns true, and
    // the next step up returns false.
    if (next == _values[kind])
        return false;
    _values[kind] = next;
    return true;
}

int TtsSettings::value(int kind) const
{
    ParameterRange r;
    return rangeOf(kind, &r) ? _values[kind] : 0;
}

void ControlDialogModel::tab(bool forward)
{
    // Going back adds 3 rather than subtracting 1, so the remainder never turns negative: from 0
    // it wraps to 3.
    _focus = (_focus + (forward ? 1 : kControlCount - 1)) % kControlCount;
}

} // namespace speech
} // namespace platform
