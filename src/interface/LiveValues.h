#pragma once
#include "map/document/LiveMap.h"
#include "map/document/Units.h"
#include <array>

namespace korvel
{
// What a node's Sound published for the views after its last piece. A node without a Sound
// reads as silent, fully active and not rendered.
struct Published
{
    bool hostsPlugin = false;
    int parameterCount = 0;       // of the hosted plug-in
    bool rendered = false;        // the node was rendered in the last block
    float level = 0.0f;           // output peak with decay
    float activation = 1.0f;
    float previousOutput = 0.0f;  // what the node sent down its modulation cables last piece
    float cutoffHz = 0.0f;        // <= 0 while the low-pass is bypassed
    float pluginValue = -1.0f;    // the hosted parameter's value, negative when none
    float pan = 0.5f;
    float brightness = 0.5f;
    float tamerDb = 0.0f;         // the resonance tamer's reduction, positive
    int tamerHz = 0;              // and the band it works on
    std::array<float, portCount> portSums {}; // the modulation each port received, ports 2..16
};

// Message thread: the published values of the node's Sound.
Published published (const Node& node);

// The node's `param` names a parameter of its hosted plug-in.
bool hasParameterTarget (const Node& node, const Published& values);

// A node is live while the engine plays, it is not a sound node or was rendered in the last
// block, and its activation is above 0.01.
bool isLive (const Node& node, const Published& values, bool playing);

// What a modulation cable from `source` adds at its end, as the engine applies it: the source's
// last output, centred for a bipolar LFO on Pan and LP cutoff, times the amount.
float cableValue (const Node& source, const Published& sourceValues, int port, float amount);

// The cutoff field 0..1 that plays at `hz` (the inverse of cutoffHz).
float cutoffFromHz (float hz);
}
