#pragma once
#include "map/document/LiveMap.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace korvel
{
// Collects the port items of one popup; item id n names entry n - 1 of the two lists.
struct PortMenuBuilder
{
    const LiveMap& map;
    std::vector<int>& targets;
    std::vector<int>& ports;

    // Appends one item per legal port from source to the target id (0 = master).
    void buildPortMenu (juce::PopupMenu& menu, int targetId, const Node& source);
};
}
