#pragma once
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
};
}
