#pragma once

namespace korvel
{
struct Node;

// One row of the note-preset table: a generator set-up chosen from the menus.
struct NotePreset
{
    const char* group;  // "Bass", "Pads", "Melody", "Texture", "Rhythm"
    const char* name;
    int categoryGroup;  // index into categoryGroupNames
    int kind;           // generator kind 14..21
    int sustainMode;    // SustainMode; 0 marks a note-pattern preset
    int octave;
    int step;           // sixteenths per step, 1..8
    bool mono;
    float length, activity, chance, accent;
    int steps, hits;    // pattern length and hits
    float span, scatter, variation, phase;
};

constexpr int notePresetCount = 30;
extern const NotePreset notePresets[notePresetCount];

// Sets a generator node up from note preset 0..29; any other index or node is left unchanged.
void applyNotePreset (Node& node, int index);
}
