/*
 * Turns the live map into a list of 3-D points, either lifted from the 2-D canvas or set on a
 * sphere around the listener. layout rebuilds the points and the id lookup together, so pointIndex
 * answers for the latest layout only. The master goes in first, which makes 0 both its place in
 * the list and the fallback for an unknown id.
 */
#include "visuals/Constellation.h"
#include "engine/Hash.h"
#include "engine/Sound.h"
#include "map/document/LiveMap.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
constexpr float twoPi = 6.2831853071795864f;

struct Position
{
    float x, y, z;
};

// An instrument's place on the listener's sphere; the live azimuth is the one the binaural
// stage renders while it plays, else the stored one.
Position spherePosition (const Node& node, bool liveAzimuth)
{
    const NodeParams& p = node.p;
    // A stored azimuth of 0.5 gives angle 0, a point on the +z axis; 0.75 gives a quarter turn,
    // towards +x.
    float angle = (p.azimuth - 0.5f) * twoPi;
    if (liveAzimuth && node.sound != nullptr && node.sound->voice.rendered.load (std::memory_order_relaxed)
        && node.sound->voice.activation.load (std::memory_order_relaxed) > 0.01f)
        angle = node.sound->publishedAzimuth.load (std::memory_order_relaxed) * (twoPi / 360.0f);
    // An elevation of 1 gives 0.5 * 2 pi / 6, which is 30 degrees up; 0 gives 30 degrees down.
    const float elevation = (p.elevation - 0.5f) * twoPi / 6.0f;
    // Distance 0 still leaves 0.28 between the instrument and the master at the origin; distance 1
    // reaches radius 1.
    const float e = 0.28f + 0.72f * p.distance;
    return { std::sin (angle) * std::cos (elevation) * e, std::sin (elevation) * e,
             std::cos (angle) * std::cos (elevation) * e };
}
}

void Constellation::layout (const LiveMap& map, bool listener, bool playing)
{
    points.clear();
    index.clear();
    // The floor keeps the divisions by r below away from zero and stops a small map from being
    // stretched to full size.
    float r = 380.0f;
    for (const Node& node : map.nodes)
        r = std::max (r, std::hypot (node.p.x - map.mx, node.p.y - map.my));

    const bool liveAzimuth = map.binaural && playing;
    // Filled in its own pass, because a node that is no instrument may come before its cluster's
    // instrument in map order.
    std::map<int, Position> centres; // cluster -> its last instrument's sphere position
    if (listener)
        for (const Node& node : map.nodes)
            if (isInstrument (node.p.kind))
                centres[node.p.group] = spherePosition (node, liveAzimuth);

    points.push_back ({ 0.0f, 0.0f, 0.0f, 0, 0, -1, 0.3f, false });
    const int n = (int) map.nodes.size();
    // Crowded maps scatter less: up to 89 nodes keep the full 0.18, 359 nodes give sqrt (90 / 360)
    // = 0.5 and so 0.09.
    const float jitter = 0.18f * std::clamp (std::sqrt (90.0f / (float) (n + 1)), 0.26f, 1.0f);
    for (const Node& node : map.nodes)
    {
        const NodeParams& p = node.p;
        Position at { (p.x - map.mx) / r, (hash01 (893, p.id) - 0.5f) * jitter + (hash01 (763, p.group) - 0.5f) * 0.49f,
                      (map.my - p.y) / r };
        if (listener)
        {
            if (isInstrument (p.kind))
            {
                at = spherePosition (node, liveAzimuth);
            }
            else if (auto centre = centres.find (p.group); centre != centres.end())
            {
                // Other nodes circle their cluster's instrument; in a cluster without one they
                // keep the graph position computed above.
                const float a = twoPi * hash01 (390, p.id);
                const float k = 0.08f + 0.16f * hash01 (691, p.id);
                at = { centre->second.x + k * std::sin (a), centre->second.y + (2.0f * hash01 (407, p.id) - 1.0f) * k,
                       centre->second.z + k * std::cos (a) };
            }
        }

        const VoiceState* voice = node.sound != nullptr ? &node.sound->voice : nullptr;
        // A node without a sound counts as fully active, so playback alone doesn't mark it silent;
        // its level stays 0.
        const float activation = voice != nullptr ? voice->activation.load (std::memory_order_relaxed) : 1.0f;
        const bool silent = p.mute || p.sleep == activityAsleep || (p.sleep == activityVoiceRotation && ! p.rotationAwake)
                            || (playing && activation < 0.02f);
        float level = 0.0f;
        if (playing && ! silent && voice != nullptr)
            level = std::clamp (std::max (voice->flash.load (std::memory_order_relaxed),
                                          voice->output.load (std::memory_order_relaxed)),
                                0.0f, 1.0f);

        // Taken before the push, so the size is the index the new point is about to get.
        index[p.id] = (int) points.size();
        points.push_back ({ at.x, at.y, at.z, p.id, p.group, p.kind, level, silent });
    }
    radius = r;
}

int Constellation::pointIndex (int id) const
{
    const auto found = index.find (id);
    return found != index.end() ? found->second : 0;
}
}
