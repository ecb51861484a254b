/*
 * Turns scale degrees into MIDI notes and back, and picks the chord degree for a step. Notes are
 * built in noteFor and clamped to 12..104; stepDegrees goes from note to degree through
 * nearestDegree, then back through noteFor. It keeps no state, so equal arguments give equal
 * results.
 */
#include "engine/Scale.h"
#include "engine/Hash.h"
#include "map/document/LiveMap.h"

namespace korvel
{
const juce::StringArray pitchClassNames { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
const juce::StringArray scaleModeNames { "minor", "Dorian", "major", "pentatonic" };

const int scaleTable[4][7] = {
    { 0, 2, 3, 5, 7, 8, 10 },
    { 0, 2, 3, 5, 7, 9, 10 },
    { 0, 2, 4, 5, 7, 9, 11 },
    { 0, 3, 5, 7, 10, 12, 15 },
};

const int chordTable[4][8] = {
    { 0, 5, 2, 6, 0, 3, 5, 6 },
    { 0, 2, 3, 5, 0, 6, 3, 5 },
    { 0, 3, 6, 2, 5, 3, 0, 6 },
    { 0, 5, 3, 6, 2, 3, 5, 0 },
};

namespace
{
// A mode outside 0..3 (a damaged file) plays minor rather than reading past the table.
int modeIndex (int mode) { return mode >= 0 && mode <= 3 ? mode : modeMinor; }

int clampNote (int note) { return note < 12 ? 12 : (note > 104 ? 104 : note); }
}

int degreesPerOctave (int mode)
{
    return modeIndex (mode) == modePentatonic ? 5 : 7;
}

int chordDegree (int64_t step, const LiveMap& map)
{
    const int64_t chord = floorDiv (step, 64);
    // The row hangs on the seed and the block of eight chords alone. Step -1 is chord -1, in block
    // -1, and takes column 7 of that block's row.
    const int row = (int) (hash01 (map.seed, floorDiv (chord, 8)) * 4.0f);
    return chordTable[row][floorMod (chord, 8)];
}

int noteFor (const LiveMap& map, int degree, int octave)
{
    // Degree -1 in C minor at octave 5 gives octaves = -1 and table entry 6, so 0 + 10 + 12 * 4 =
    // 58.
    const int n = degreesPerOctave (map.mode);
    // Floor division: exact for any degree, also far below the octave.
    const int octaves = (int) floorDiv (degree, n);
    return clampNote (map.root + scaleTable[modeIndex (map.mode)][floorMod (degree, n)] + 12 * (octave + octaves));
}

int nearestDegree (const LiveMap& map, int note, int& octave)
{
    const int n = degreesPerOctave (map.mode);
    const int* scale = scaleTable[modeIndex (map.mode)];
    octave = std::max (0, (note - map.root) / 12); // truncating: only this octave's degrees are candidates
    int best = 0, bestDistance = 0;
    for (int d = 0; d < n; ++d)
    {
        const int distance = std::abs (clampNote (map.root + 12 * octave + scale[d]) - note);
        if (d == 0 || distance < bestDistance)
        {
            best = d;
            bestDistance = distance;
        }
    }
    return best;
}

int stepDegrees (const LiveMap& map, int note, int steps)
{
    int octave = 0;
    const int degree = nearestDegree (map, note, octave);
    // The sum may leave the octave: note 70 in C minor is degree 6 of octave 5, and one step up is
    // degree 7, note 72.
    return noteFor (map, degree + steps, octave);
}

juce::String noteName (int note)
{
    return pitchClassNames[(int) floorMod (note, 12)] + juce::String (floorDiv (note, 12) - 1);
}
}
