#pragma once
#include "map/document/Fields.h"
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
class View;

// One parameter row of the inspector: the label, the node field its slider edits (0..1) and the
// value text. The row names its node by id and the field by member, so it stays right across a
// commit, an undo or a new node: resolve it against the current map when it is used.
struct InspectorRow
{
    juce::String label;
    int nodeId = 0;
    const Field<NodeParams>* field = nullptr; // an entry of the document's node field table
    juce::String text;
    int port = -1; // the Port whose cables modulate the field, -1 none
    // The value text of the field holding v on the node: the stored value gives `text`, the
    // value the engine applies gives the live text.
    juce::String (*format) (const NodeParams& node, float v) = nullptr;
};

// The row's field in the map, or null when its node is gone.
float* rowValue (LiveMap& map, const InspectorRow& row);

// "37%": round(v x 100) and a percent sign.
juce::String percentText (float v);

// Paints the rows of `node` from `y` down (the Parameters tab of the inspector), registering one
// slider per row; returns the y below the last row. Sets `tracePort` to the port of the row under
// the pointer, when it has one.
float paintInspectorRows (View& view, juce::Graphics& g, const Node& node, float y, juce::Rectangle<float> clip,
                          int& tracePort);
}
