/*
 * Turns plug-in state into text and back, checking the text in full before decoding it; on failure
 * the caller's block keeps its old content.
 */
#include "map/PluginState.h"

namespace korvel
{
juce::String encodePluginState (const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

static bool isStateCharacter (juce::juce_wchar c)
{
    return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool decodePluginState (const juce::String& text, juce::MemoryBlock& state)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return false;

    int64_t count = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + (c - '0');
    }

    int64_t characters = 0;
    for (auto p = text.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p, ++characters)
        if (! isStateCharacter (*p))
            return false;

    // Each character carries 6 bits, so the byte count times 4 may not exceed the characters times
    // 3, plus a little slack. A count of 100 with 4 characters fails, as 400 > 20.
    if (count > std::numeric_limits<int>::max() || count * 4 > characters * 3 + 8)
        return false;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (text))
        return false;
    state = std::move (decoded);
    return true;
}
}
