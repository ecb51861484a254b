#include "map/Placement.h"
#include "engine/Hash.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
// The master is the listener: up the map is in front, right is right, and distance grows
// with map distance up to the farthest instrument.
void placeVoices (LiveMap& map, const std::vector<int>& clusters)
{
    double reach = 480.0;
    for (const Node& node : map.nodes)
        if (isInstrument (node.p.kind))
            reach = std::max (reach, std::hypot ((double) node.p.x - map.mx, (double) node.p.y - map.my));

    for (Node& node : map.nodes)
    {
        NodeParams& p = node.p;
        if (! isInstrument (p.kind) || std::find (clusters.begin(), clusters.end(), p.group) == clusters.end())
            continue;
        // The low end stays in the middle, close.
        if (p.kind == kindSubBass || categoryGroupOf (node.category) == 2)
        {
            p.azimuth = 0.5f;
            p.distance = 0.07f;
            p.elevation = 0.5f;
            continue;
        }
        const double dx = (double) p.x - map.mx;
        const double dy = (double) p.y - map.my;
        const double r = std::hypot (dx, dy);
        p.azimuth = r == 0.0 ? 0.5f : (float) (std::atan2 (dx, -dy) / (2.0 * 3.14159265358979323846) + 0.5);
        p.distance = clamp01 ((float) (r / reach)) * 0.61f + 0.08f;
        p.elevation = clamp01 ((float) (0.52 - 0.22 * dy / reach) + (hash01 (map.seed, p.group) - 0.5f) * 0.34f);
    }
}
}
