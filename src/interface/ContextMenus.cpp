// Placeholder context menus: empty until the node, map and master menus are built.
#include "interface/Live.h"
#include "interface/Menus.h"

namespace korvel
{
const juce::StringArray roleNames;

void Live::context (juce::Rectangle<float>, int, bool) {}

juce::PopupMenu Live::buildContextMenu (int, juce::Point<float>, bool)
{
    return {};
}

void Live::contextMenuChosen (int, juce::Point<float>, juce::Rectangle<float>, int) {}

juce::PopupMenu notePresetMenu (int, int)
{
    return {};
}

juce::PopupMenu kindMenu (int)
{
    return {};
}

void addInsertItems (juce::PopupMenu&) {}
}
