#pragma once
#include "map/document/Vocabulary.h"
#include <cmath>

// Node fields (0..1 in the map) in the units the engine works in: the one definition of each,
// for the engine and for every text that shows the value, so the number read is the number heard.
namespace korvel
{
// The nearest whole number, halves to even (the default rounding mode).
inline int nearest (float x) { return (int) std::lrint (x); }

// `cutoff`: the low-pass frequency, 85 Hz to about 17.7 kHz.
inline float cutoffHz (float cutoff) { return 85.0f * std::exp2 (7.7f * clamp01 (cutoff)); }

// A modulator's `period`: one cycle lasts 0.25 s at 0 and 180 s at 1.
inline double lfoPeriodSeconds (float period) { return 179.75 * (double) period * (double) period + 0.25; }

// `period` of the parameter LFO driving a hosted plug-in's parameter: 5 s to 180 s.
inline float pluginLfoPeriodSeconds (float period) { return 175.0f * period * period + 5.0f; }

// `length`: the factor on a note's duration or a sampler voice's gate, 0.25 to 2.25.
inline float lengthFactor (float length) { return 2.0f * length + 0.25f; }

// `offset` of a note node: the transposition in scale degrees, -7 to 7.
inline int transposeDegrees (float offset) { return nearest ((offset - 0.5f) * 14.0f); }

// `division`: sixteenths per step, 1 to 8.
inline int stepSixteenths (float division)
{
    const int j = nearest (division * 7.0f) + 1;
    return j < 1 ? 1 : (j > 8 ? 8 : j);
}

// `phase` of a pattern: its rotation in steps, 0 to 16.
inline int rotationSteps (float phase) { return nearest (phase * 16.0f); }

// `steps` of a Euclidean Rhythm or Random Walk: the cycle length in steps, 3 to 32.
inline int cycleSteps (float steps) { return nearest (steps * 29.0f) + 3; }

// `azimuth` and `elevation`: degrees from the front, -180 to 180 and -30 to 30.
inline float azimuthDegrees (float azimuth) { return (azimuth - 0.5f) * 360.0f; }
inline float elevationDegrees (float elevation) { return (elevation - 0.5f) * 60.0f; }

// Sampler `grain`, `density`, `attack` and `release`: grain length and grains per second,
// envelope times in seconds.
inline double grainSeconds (float grain) { return 0.82 * grain * grain + 0.028; }
inline double grainsPerSecond (float density) { return 5.4 * density + 1.6; }
inline double samplerAttackSeconds (float attack) { return 3.0 * attack * attack + 0.002; }
inline double samplerReleaseSeconds (float release) { return 5.0 * release * release + 0.012; }
}
