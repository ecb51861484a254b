#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace korvel
{
// What the result of an Area menu needs, copied into its handler when the menu opens, so that a
// map edit while the menu shows cannot invalidate it.
struct MenuTarget
{
    int action = 0;
    std::vector<int> targets; // connection items: target node id (0 = master) of item n at n - 1
    std::vector<int> ports;   // and its Port
    int node = 0;             // the node the menu works on; 0 when none
};

// Adds the texts with ids 1 to n and ticks the item at position `index`.
void fillMenuItems (juce::PopupMenu& menu, const juce::StringArray& texts, int index);
// One submenu per note-preset group, item ids base + preset, the given preset ticked (-1 none).
juce::PopupMenu notePresetMenu (int idBase, int tickedPreset);
// The kinds of a node category, ids 100 + kind, without Sampler, VST3 Instrument and VST3 Effect.
juce::PopupMenu kindMenu (int category);
// The four insert commands (135, 111, 110, 112).
void addInsertItems (juce::PopupMenu& menu);
// The musical role of each node kind, by kind.
extern const juce::StringArray roleNames;
}
