#pragma once
#include "engine/Sound.h"
#include "map/document/LiveMap.h"
#include "visuals/FrameRequest.h"
#include <cmath>
#include <memory>

namespace korvel::test
{
// A map of `nodes` nodes in clusters of eight on rings around the master, every node with a
// Sound, and `links` cables between them (every fifth to the master), ports and kinds mixed.
inline LiveMap visualsMap (int nodes, int links)
{
    LiveMap map;
    for (int i = 0; i < nodes; ++i)
    {
        Node node;
        node.p.id = i + 1;
        node.p.group = i / 8 + 1;
        const int kinds[] { kindSynthPad, kindSoftBell, kindChordProgression, kindArpeggiator, kindSineLfo,
                             kindStereoDelay, kindVst3Instrument, kindBassPattern };
        node.p.kind = kinds[i % 8];
        const float angle = 0.37f * (float) i, radius = 120.0f + 9.0f * (float) (i % 97);
        node.p.x = radius * std::cos (angle);
        node.p.y = radius * std::sin (angle);
        node.sound = std::make_shared<Sound>();
        map.nodes.push_back (node);
    }
    for (int i = 0; i < links && nodes > 1; ++i)
    {
        const int from = i % nodes + 1;
        const int to = i % 5 == 4 ? 0 : (i * 7 + 3) % nodes + 1;
        map.links.push_back ({ from, to, i % 3 == 0 ? 1 : (i % 3 == 1 ? 0 : 5), i % 4 == 3 ? 0.0f : 0.8f });
    }
    return map;
}

// A frame order with every feature set, for pictures that show each world's detail.
inline FrameRequest visualsOrder (int world, int width, int height)
{
    FrameRequest order;
    order.frameWidth = width;
    order.frameHeight = height;
    order.time = 97.0f;
    order.level = 0.5f;
    order.bass = 0.45f;
    order.body = 0.5f;
    order.air = 0.4f;
    order.width = 0.3f;
    order.pan = 0.2f;
    order.pulse = 0.25f;
    order.seed = 7.3f;
    order.energy = 0.5f;
    order.worldA = order.worldB = world;
    return order;
}
}
