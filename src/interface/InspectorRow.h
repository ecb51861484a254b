#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// One parameter row of the inspector: label, the node field its slider edits (0..1) and the value text.
struct InspectorRow
{
    juce::String label;
    float* value = nullptr; // into the selected node's parameters in the current map
    juce::String text;
};
}
