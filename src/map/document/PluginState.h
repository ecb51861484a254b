#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// Plug-in states travel in sessions as the text of juce::MemoryBlock::toBase64Encoding:
// the byte count, a point, then six bits per character from the framework's own alphabet.
juce::String encodePluginState (const juce::MemoryBlock& state);

// The checked way back. JUCE's decoder trusts the count before the point (a huge or
// negative count allocates whatever it says) and skips characters it does not know, so
// almost any text "decodes". Here the count must be plain digits no larger than the
// characters after the point can hold (3/4 of them, plus 2), and every character must be
// of the alphabet; then the bits are placed exactly as the framework places them. False
// leaves `state` as it was.
bool decodePluginState (const juce::String& text, juce::MemoryBlock& state);
}
