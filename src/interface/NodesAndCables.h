#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
struct Node;

// The dot glyph that nodes and the master share; level 0..1.
void drawNodeDot (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool selected,
                  bool dimmed, float level);
// The glyph without its level arc, and the arc alone (nothing at a level of 0.025 or less).
void drawNodeDotBody (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool selected,
                      bool dimmed);
void drawLevelArc (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float level);
// An arc about the centre from angle `from` clockwise to `to` (radians, 0 straight up), stroked in
// the current colour at the thickness with round ends.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness);

// What a node's Sound published after its last piece (0 without a Sound; activation 1).
float publishedOutput (const Node& node);
float publishedActivation (const Node& node);
// A node drawn dimmed (and counted asleep): muted, asleep, out of the voice rotation, or
// barely active while the engine plays.
bool isDimmed (const Node& node, bool playing);

// The cable class of a port, which is also its tab: 0 Notes, 1 Audio, 3 Wake, 2 every modulation port.
int cableClass (int port);
juce::Colour cableColour (int port);

// How strongly a map cable is drawn.
struct CableEmphasis
{
    bool focused = false;        // touches the focus node, or carries its audio on
    bool filterSet = false;      // a cable-type tab is chosen
    bool nothingHovered = false; // the focus node is the selected node
    float zoom = 1.0f;
    bool toMaster = false;
    int port = 0;
    float amount = 1.0f;
};
float cableAlpha (const CableEmphasis& cable);

// One map cable as a paint draws it: its ends on screen and how it is emphasised.
struct CableLook
{
    int index = 0; // in the map's links
    int from = 0;
    int port = 0;
    float amount = 1.0f;
    bool toMaster = false;
    juce::Point<float> a, b;
    bool focused = false;
    bool feedback = false;
    float alpha = 0.0f;
};
}

namespace korvel
{
// The curve of a cable from A to B: a quadratic bend to one side, or for a node cabled to
// itself a loop above it.
struct CableShape
{
    juce::Path path;
    juce::Point<float> offset;     // the bend, perpendicular to the cable
    juce::Point<float> labelPoint; // where the direction mark and the feedback label sit
    juce::Rectangle<float> extent; // the curve's own bounds
};
CableShape cableShape (juce::Point<float> a, juce::Point<float> b, bool feedback);
// The point at t (0..1) along a cable's quadratic curve.
juce::Point<float> cablePoint (juce::Point<float> a, juce::Point<float> b, juce::Point<float> offset, float t);
}
