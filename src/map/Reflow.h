#pragma once
#include "map/document/LiveMap.h"
#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace korvel
{
struct Studio;

// A cable between two members of one cluster, pulling them towards a rest length.
struct ReflowSpring
{
    int a = 0, b = 0;   // member indexes
    float strength = 0.0f;
};

// One cluster's working record during a reflow; lives for one call only.
struct ReflowCluster
{
    int cluster = 0;
    int anchor = 0;                          // member index of the first instrument, else 0
    bool fixed = false;                      // not reflowed: an obstacle only
    juce::Point<float> centre;
    float radius = 0.0f;                     // largest member distance from the centre plus a margin
    std::vector<Node*> members;              // map order
    std::vector<juce::Point<float>> offsets; // from the centre; the anchor's stays (0, 0)
    std::vector<ReflowSpring> springs;
};

// Lays the members out around the anchor: sets offsets and radius.
void reflowLayout (ReflowCluster& cluster, juce::Random& random);

// Rearranges the listed clusters on the canvas, repeatably from the seed; with placement the
// clusters also find new places around the master, else each keeps its centre.
void reflow (LiveMap& map, const std::vector<int>& clusters, int seed, bool placement);

// The user's reflow command: every cluster without a locked node, placed anew, as one undoable edit.
// Does nothing when every cluster holds a locked node.
void reflowMap (Studio& studio);
}
