#pragma once
#include "engine/Engine.h"
#include "engine/Sound.h"
#include "map/document/LiveMap.h"
#include <memory>

namespace korvel::test
{
// Appends a node of the given kind with a fresh Sound; returns it for further settings.
inline Node& addNode (LiveMap& map, int id, int kind)
{
    Node node;
    node.p.id = id;
    node.p.kind = kind;
    node.sound = std::make_shared<Sound>();
    map.nodes.push_back (node);
    return map.nodes.back();
}

// Renders frames of the engine into a scratch stereo block.
inline void renderBlock (Engine& engine, int frames)
{
    juce::AudioBuffer<float> block (2, frames);
    block.clear();
    engine.render (block.getArrayOfWritePointers(), 2, frames);
}
}
