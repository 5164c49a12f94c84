/*
 * Synthesises the samples first, then puts a 44-byte PCM header before them, since the header
 * needs their size.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a 16-bit stereo 44.1 kHz WAV holding `seconds` of a quiet tone.
inline std::string toneWav(double seconds)
{
    const uint32_t rate = 44100;
    const uint16_t channels = 2;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    // Both channels get the same value; 0.05 radians a frame is about 351 Hz.
    for (uint32_t f = 0; f < frames; ++f)
        samples[f * 2] = samples[f * 2 + 1] = static_cast<int16_t>(8000 * std::sin(f * 0.05));
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    auto put32 = [&wav](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&wav](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data header.
    // Half a second has 88200 data bytes, giving 88236.
    put32(36 + dataBytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(channels * 2);
    put16(16);
    wav += "data";
    put32(dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return wav;
}
