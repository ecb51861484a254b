/*
 * Holds a fixed table of generator set-ups and the function that writes one row onto a node. Step
 * size, pattern length and hit count are turned from whole numbers into fractions on the way, and
 * the other copied columns go over as they are. NoteStage::step later reads several of the same
 * parameters, among them division, length, chance, accent and scatter.
 */
#include "engine/NotePresets.h"
#include "map/document/Node.h"
#include "map/document/Vocabulary.h"

namespace korvel
{
// Rows are filled by position, so the columns must keep the member order of NotePreset. The row
// count must match notePresetCount: one row too many does not compile, and a missing one leaves a
// zeroed row with null names and 0 steps, which applyNotePreset would divide by. Nodes store the
// row index, so inserting or reordering rows changes what a stored index means.
const NotePreset notePresets[notePresetCount] = {
    // group      name                   cat kind sus oct step mono length activity chance accent steps hits span scatter variation phase
    { "Bass",    "Long mono bass",       2, 14, 3,  1, 1, true,  0.39f, 0.48f, 1.0f,  0.49f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Bass",    "Eight-bar pedal",      2, 14, 3,  1, 4, true,  0.42f, 0.42f, 1.0f,  0.54f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Bass",    "Slow dub bass",        2, 20, 0,  1, 4, true,  0.86f, 0.21f, 1.0f,  0.60f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Bass",    "Syncopated bass",      2, 20, 0,  1, 1, true,  0.26f, 0.78f, 0.96f, 0.66f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Bass",    "Upper bass pulse",     2, 20, 0,  2, 2, true,  0.33f, 0.49f, 0.95f, 0.48f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Bass",    "Broken fifths",        2, 15, 0,  0, 3, true,  0.69f, 0.42f, 0.85f, 0.52f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Pads",    "Open fifths",          0, 14, 1,  0, 1, false, 0.40f, 0.19f, 1.0f,  0.46f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Pads",    "Sustained triads",     0, 14, 1,  0, 1, false, 0.46f, 0.68f, 1.0f,  0.45f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Pads",    "Slow chord wash",      0, 14, 1,  0, 4, false, 0.51f, 0.69f, 1.0f,  0.38f, 16, 5,  0.50f, 0.36f, 0.17f, 0.0f },
    { "Pads",    "Wide voicings",        0, 14, 0,  0, 1, false, 0.44f, 0.83f, 0.93f, 0.42f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Pads",    "High strings",         3, 14, 1,  1, 1, false, 0.39f, 0.58f, 0.96f, 0.31f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Pads",    "Low strings",          3, 14, 1, -1, 1, false, 0.45f, 0.34f, 1.0f,  0.47f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Melody",  "Melodic pluck",        4, 18, 0,  0, 1, false, 0.24f, 0.72f, 0.96f, 0.53f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Melody",  "Soft answer",          4, 19, 0,  0, 2, false, 0.39f, 0.59f, 0.90f, 0.40f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Melody",  "Dotted plucks",        4, 15, 0,  0, 3, false, 0.33f, 0.71f, 0.94f, 0.57f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Melody",  "Glass bells",          6, 17, 0,  1, 3, false, 0.72f, 0.39f, 0.79f, 0.43f, 13, 4,  0.27f, 0.20f, 0.17f, 0.0f },
    { "Melody",  "Stepwise keys",        5, 17, 0,  0, 2, false, 0.56f, 0.76f, 0.90f, 0.56f, 16, 9,  0.07f, 0.0f,  0.17f, 0.0f },
    { "Melody",  "Legato lead",          7, 17, 0,  0, 2, true,  0.91f, 0.67f, 1.0f,  0.56f, 11, 6,  0.35f, 0.0f,  0.17f, 0.0f },
    { "Texture", "Low drone",            1, 14, 2, -1, 4, true,  0.52f, 0.50f, 1.0f,  0.45f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Texture", "Floating overtone",    1, 14, 2,  1, 1, true,  0.43f, 0.55f, 1.0f,  0.31f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Texture", "Slow vocal layers",    8, 14, 1,  0, 4, false, 0.39f, 0.20f, 1.0f,  0.39f, 16, 5,  0.40f, 0.57f, 0.17f, 0.0f },
    { "Texture", "Sparse accents",       1, 17, 0,  0, 4, false, 0.66f, 0.32f, 0.89f, 0.52f, 29, 3,  0.90f, 0.77f, 0.61f, 0.0f },
    { "Texture", "Scattered glitches",   7, 17, 0,  1, 1, false, 0.04f, 0.78f, 0.71f, 0.60f, 19, 7,  0.88f, 0.70f, 0.76f, 0.0f },
    { "Texture", "Falling chimes",       6, 19, 0,  1, 3, false, 0.62f, 0.34f, 0.78f, 0.40f, 16, 5,  0.40f, 0.40f, 0.17f, 0.0f },
    { "Rhythm",  "Four on the floor",   10, 21, 0,  0, 1, false, 0.27f, 0.60f, 1.0f,  0.65f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Rhythm",  "Half-time drums",     10, 21, 0,  0, 2, false, 0.51f, 0.36f, 0.91f, 0.56f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Rhythm",  "Three over eight",     9, 16, 0,  0, 1, false, 0.38f, 0.94f, 1.0f,  0.61f, 8,  3,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Rhythm",  "Five over thirteen",   9, 16, 0,  0, 1, false, 0.46f, 0.81f, 0.94f, 0.51f, 13, 5,  0.42f, 0.0f,  0.17f, 0.0f },
    { "Rhythm",  "Shuffled ticks",       9, 16, 0,  0, 1, false, 0.20f, 0.77f, 0.88f, 0.37f, 16, 11, 0.40f, 0.28f, 0.61f, 0.18f },
    { "Rhythm",  "Sixteenth sequence",   7, 15, 0,  0, 1, true,  0.29f, 0.95f, 0.94f, 0.57f, 16, 5,  0.42f, 0.0f,  0.17f, 0.0f },
};

void applyNotePreset (Node& node, int index)
{
    auto& p = node.p;
    // Tests the node's present kind before it is overwritten below, so a preset can swap one
    // generator kind for another but cannot turn a different node into a generator.
    if (index < 0 || index >= notePresetCount || ! isGenerator (p.kind))
        return;
    const NotePreset& row = notePresets[index];
    p.notePreset = index;
    p.kind = row.kind;
    p.sustainMode = row.sustainMode;
    p.octave = row.octave;
    // Maps 1..8 sixteenths onto 0..1: 1 gives 0, 4 gives 3/7 or about 0.43, and 8 gives 1.
    // NoteStage::step hands this fraction to stepSixteenths, so the two scales have to agree.
    p.division = (float) (row.step - 1) / 7.0f;
    p.mono = row.mono;
    p.length = row.length;
    p.activity = row.activity;
    p.chance = row.chance;
    p.accent = row.accent;
    // Puts 3 steps at 0 and 32 steps at 1, so a 16-step row becomes 13/29, about 0.45.
    p.steps = (float) (row.steps - 3) / 29.0f;
    // Hits are kept as a share of the pattern, 5 of 16 giving 0.3125. Without the casts, integer
    // division would give 0 whenever there are fewer hits than steps.
    p.fill = (float) row.hits / (float) row.steps;
    p.span = row.span;
    p.scatter = row.scatter;
    p.variation = row.variation;
    p.phase = row.phase;
    // Offset and gain have no column, so they get fixed values; otherwise settings made before the
    // preset would carry on. A gain of 1 leaves the velocity unscaled in NoteStage::step.
    p.offset = 0.5f;
    p.gain = 1.0f;
}
}
