#pragma once
#include "map/document/Fields.h"
#include "map/document/LiveMap.h"
#include <array>
#include <vector>

namespace korvel
{
struct Engine;

// One sound node of a stored mix: its values of the mix fields (nodeMixFields: gain, pan, tone,
// cutoff, resonance, width, roomSend, azimuth, elevation, distance, activity), in table order.
struct SnapshotRow
{
    int id = 0;
    int kind = 0;
    juce::String label; // display name when captured
    std::array<float, nodeMixFields.size()> values {};
};

// A stored mix: the map's mix values (mapMixFields: room, dialogue, space, adaptive, masterTone,
// stereoWidth, in table order) and one row per sound node in map order.
struct MixSnapshot
{
    std::array<float, mapMixFields.size()> values {};
    std::vector<SnapshotRow> rows;

    void capture (const LiveMap& map);
    // True when the map's sound nodes are exactly the captured ones, in order.
    bool matches (const LiveMap& map) const;
    // Writes the mix t of the way from this one to `to` into the map. A sound node
    // without a row of the same id in both mixes is left alone.
    void blend (LiveMap& map, const MixSnapshot& to, float t) const;
};

// The A/B mix block and the morph from the map's present mix to one of them.
struct MixMorph
{
    MixSnapshot A, B;
    MixSnapshot from;       // the map's mix when the morph started
    int target = -1;        // -1 none, 0 to A, 1 to B
    int bars = 16;
    double startBeat = 0.0; // engine beats at the start
    float progress = 0.0f;  // 0..1

    void stop() { target = -1; progress = 0.0f; }
    // Advances a running morph into the map and, under the engine lock, into the
    // engine's copy. `beats` and `playing` are the engine's published beat count and
    // playing flag. Message thread, on every tick of the main view's timer.
    void step (LiveMap& map, Engine& engine, double beats, bool playing);
};
}
