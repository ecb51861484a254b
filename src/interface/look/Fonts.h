#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The three type families the painters name ("Segoe UI", "Segoe UI Semibold", "Consolas") are
// the DejaVu faces embedded in the program, so text never comes out blank and a picture is the
// same on every machine. An unknown family gets the plain sans.
juce::Typeface::Ptr consoleTypeface (const juce::String& family);
// A plain-style font of the family at the height (logical units).
juce::Font consoleFont (const juce::String& family, float height);
}
