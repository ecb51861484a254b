#pragma once
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <tuple>

namespace korvel
{
// Whose history: a node's own value (source 0) or the input from the node at the far end of a
// modulation cable, on a port of node `node`. Ordered by node, then port, then source.
struct HistoryKey
{
    int source = 0;
    int port = 0;
    int node = 0;

    bool operator< (const HistoryKey& other) const
    {
        return std::tie (node, port, source) < std::tie (other.node, other.port, other.source);
    }
};

// A ring of samples indexed by tick mod 451; an entry belongs to tick t only when its stored
// tick is t, anything else is a gap.
struct HistoryTrace
{
    struct Entry
    {
        int tick = -1;
        float value = 0.0f;
    };
    static constexpr int length = 451;
    std::array<Entry, length> entries {};
    int lastTick = -1;

    // The sample of tick t, or null for a gap.
    const Entry* at (int t) const
    {
        if (t < 0)
            return nullptr;
        const Entry& e = entries[(size_t) (t % length)];
        return e.tick == t ? &e : nullptr;
    }
    void write (int t, float value)
    {
        entries[(size_t) (t % length)] = { t, value };
        lastTick = t;
    }
};

// The graph of a trace's ticks newest - span to newest across `box`: x = left + i x width / span,
// y from the bottom less `inset` up to the top plus `inset` for 0..1 (signed values -1..1 are
// drawn about the middle). Gaps break the path. `newest` gets the last point drawn and its
// position i, or -1 when no tick has a sample.
juce::Path historyPath (const HistoryTrace& trace, int newestTick, int span, juce::Rectangle<float> box, float inset,
                        bool signedValues, juce::Point<float>& newest, int& newestIndex);
}
