#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// The generation settings of a map; also filters automatic patch choice.
struct Palette
{
    int count = 6;        // clusters in a new map, 1..96
    int mood = 0;         // 0..5
    int mask = 31;        // category groups, bit i = group i, 1..4095
    int amount = 50;      // percent of eligible clusters a randomize run changes, 1..100
    int scope = 0;        // RandomizeScope 0..4
    float colour = 0.32f; // dark 0 .. bright 1
    float ambience = 0.72f;
    float complexity = 0.56f;
    bool rhythm = true;
    juce::String bank;    // Omnisphere library to draw from; empty = any

    void setMood (int newMood);
    // `amount` percent of total, rounded halves to even, at least 1 and at most total; 0 for none.
    int percentOfCount (int total) const;
};
}
