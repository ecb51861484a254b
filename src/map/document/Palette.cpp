/*
 * Applies a mood's preset and turns the palette's percentage into a cluster count.
 */
#include "map/document/Palette.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
void Palette::setMood (int newMood)
{
    struct MoodSetting { int mask; bool rhythm; };
    static constexpr MoodSetting settings[] = {
        { 31, true }, { 3, false }, { 535, true }, { 2223, true }, { 271, false }, { 4095, true }
    };
    mood = newMood;
    // An unknown mood is still stored, but mask and rhythm keep their old values.
    if (newMood >= 0 && newMood < 6)
    {
        mask = settings[newMood].mask;
        rhythm = settings[newMood].rhythm;
    }
}

int Palette::percentOfCount (int total) const
{
    if (total <= 0)
        return 0;
    const int share = (int) std::lrint ((double) total * amount / 100.0);
    // The early return keeps total at 1 or more, as std::clamp needs ordered bounds.
    return std::clamp (share, 1, total);
}
}
