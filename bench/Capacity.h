#pragma once
#include "map/Studio.h"
#include "engine/Sound.h"

namespace korvel::bench
{
// A map at capacity: 1664 nodes of every kind on a 50-unit grid (dense enough that no
// free spot is near the middle), every node with its Sound, and 6144 links.
inline void fillToCapacity (Studio& studio, bool omnisphere)
{
    auto& map = studio.map;
    for (int i = 0; i < maxNodes; ++i)
    {
        Node node = studio.newNode (i % kindCount);
        node.p.group = 1 + i / 16;
        node.p.x = -1000.0f + (float) (i % 41) * 50.0f;
        node.p.y = -1000.0f + (float) (i / 41) * 50.0f;
        if (omnisphere && node.p.kind == 9)
            node.bank = "Factory";
        map.nodes.push_back (node);
    }
    for (int i = 0; (int) map.links.size() < maxLinks; ++i)
        map.links.push_back ({ 1 + i % maxNodes, (i * 7) % maxNodes, 3, 0.5f });
    studio.commit ({});
}
}
