#pragma once
#include "map/document/Units.h"
#include <juce_core/juce_core.h>
#include <cmath>
#include <cstdint>

namespace korvel
{
struct LiveMap;

extern const juce::StringArray pitchClassNames; // 12, indexed by the map's root
extern const juce::StringArray scaleModeNames;  // 4, indexed by the map's mode

// Step arithmetic of the note engine (with `nearest`, the rounding of Units.h): division that
// rounds down also for negative steps.
inline int64_t floorMod (int64_t a, int64_t b) { const int64_t m = a % b; return m < 0 ? m + b : m; }
inline int64_t floorDiv (int64_t a, int64_t b) { return (a - floorMod (a, b)) / b; }

enum ScaleMode { modeMinor, modeDorian, modeMajor, modePentatonic };

// Semitones above the root, one row per mode; pentatonic uses its first five entries.
extern const int scaleTable[4][7];
// Scale degrees of the chord progression: four rows of eight chords.
extern const int chordTable[4][8];

// Degrees per octave of a mode: 5 in pentatonic, else 7.
int degreesPerOctave (int mode);

// The MIDI note (12..104) of a scale degree of the map's root and mode in an octave; degrees
// past the mode's count go on into the next octaves.
int noteFor (const LiveMap& map, int degree, int octave);
// The note `steps` scale degrees from the scale degree nearest to note (0 snaps it to the scale).
int stepDegrees (const LiveMap& map, int note, int steps);

// The degree of the octave S = max(0, (note - root) / 12) whose note lies nearest to note,
// the lower one on a tie; S goes to octave. stepDegrees builds on it.
int nearestDegree (const LiveMap& map, int note, int& octave);

// audio thread: the chord root degree at a sixteenth step; a chord lasts 64 sixteenths
// and the row is chosen again every eight chords.
int chordDegree (int64_t step, const LiveMap& map);

// "C4" for 60: the pitch-class name and the octave number.
juce::String noteName (int note);
}
