#pragma once

namespace korvel
{
// A patch's measured key, level and brightness.
struct ProbeReading
{
    int key = -1;          // MIDI note of the strongest partial, -1 unknown
    float rms = -96.0f;    // dB
    float peak = -96.0f;   // dB
    float centroid = 0.0f; // Hz

    bool valid() const { return key >= 0 && centroid > 0.0f && peak > -84.0f; }
};
}
