/*
 * Selecting a mood loads its mask and rhythm flag; a number outside 0 to 5 is stored but leaves
 * both unchanged.
 */
#include "map/Palette.h"

namespace korvel
{
void Palette::setMood (int newMood)
{
    struct MoodSetting { int mask; bool rhythm; };
    static constexpr MoodSetting settings[] = {
        { 31, true }, { 3, false }, { 535, true }, { 2223, true }, { 271, false }, { 4095, true }
    };
    mood = newMood;
    if (newMood >= 0 && newMood < 6)
    {
        mask = settings[newMood].mask;
        rhythm = settings[newMood].rhythm;
    }
}
}
