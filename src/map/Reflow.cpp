#include "map/Reflow.h"
#include "map/document/Positions.h"
#include "map/Studio.h"
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

// Every length goes through std::sqrt and every angle through sinCos: both give the same bits
// everywhere, so the same map, list and seed always give the same layout.
namespace korvel
{
namespace
{
constexpr float twoPi = 6.283185307179586f;

float length (juce::Point<float> v)
{
    return std::sqrt (v.x * v.x + v.y * v.y);
}

juce::Point<float> unit (float angle)
{
    const auto turn = sinCos ((double) angle);
    return { (float) turn.cos, (float) turn.sin };
}

// Records in order of first appearance; each node goes to its cluster's record.
std::vector<ReflowCluster> makeRecords (LiveMap& map, const std::vector<int>& clusters)
{
    const std::unordered_set<int> chosen (clusters.begin(), clusters.end());
    std::vector<ReflowCluster> records;
    std::unordered_map<int, size_t> recordOf;           // cluster number -> record
    std::unordered_map<int, std::pair<size_t, int>> at; // node id -> record, member
    for (auto& node : map.nodes)
    {
        const auto [found, added] = recordOf.try_emplace (node.p.group, records.size());
        if (added)
        {
            records.emplace_back();
            records.back().cluster = node.p.group;
            records.back().fixed = chosen.count (node.p.group) == 0;
        }
        auto& record = records[found->second];
        const int member = (int) record.members.size();
        if (member > 0 && ! isInstrument (record.members[(size_t) record.anchor]->p.kind)
            && isInstrument (node.p.kind))
            record.anchor = member;
        record.members.push_back (&node);
        at.try_emplace (node.p.id, found->second, member);
    }

    for (const auto& link : map.links)
    {
        if (link.to == 0)
            continue;
        const auto from = at.find (link.from);
        const auto to = at.find (link.to);
        if (from == at.end() || to == at.end() || from->second.first != to->second.first
            || from->second.second == to->second.second)
            continue;
        auto& record = records[from->second.first];
        if (! record.fixed)
            record.springs.push_back ({ from->second.second, to->second.second,
                                        link.port <= portAudio ? 0.25f : 0.077f });
    }
    return records;
}

// How far a centre may go each way with every member still inside the range sessions accept.
juce::Point<float> roomFor (const ReflowCluster& record)
{
    float reachX = 0.0f, reachY = 0.0f;
    for (const auto& offset : record.offsets)
    {
        reachX = std::max (reachX, std::abs (offset.x));
        reachY = std::max (reachY, std::abs (offset.y));
    }
    return { maxPosition - std::min (reachX, maxPosition), maxPosition - std::min (reachY, maxPosition) };
}

// A cluster meeting the edge of the range is held there whole, keeping its shape; well inside,
// this changes nothing.
juce::Point<float> inside (juce::Point<float> centre, juce::Point<float> room)
{
    return { std::clamp (centre.x, -room.x, room.x), std::clamp (centre.y, -room.y, room.y) };
}

// A new centre on a flattened ring about the master, or on a spiral for more than nine clusters.
juce::Point<float> placeCentre (int j, int n, float angle0, float phase0, juce::Point<float> master,
                                juce::Random& random)
{
    float stepAngle, distance, spread;
    if (n > 9)
    {
        const float s = std::sqrt ((float) j + 1.6f);
        stepAngle = 3.72f * s;
        distance = 322.0f * s;
        spread = 0.116f;
    }
    else
    {
        stepAngle = twoPi * (float) j / (float) n;
        distance = std::max (77.0f * (float) n, 414.0f);
        spread = 0.28f;
    }
    const float angle = angle0 + stepAngle + (random.nextFloat() - 0.5f) * 0.24f;
    const float wave = (float) sinCos ((double) (3.0f * angle + phase0 + 0.05f * (float) j)).sin;
    const float r = ((random.nextFloat() - 0.5f) * spread + 0.97f + 0.126f * wave) * distance;
    const auto direction = unit (angle);
    return { master.x + 1.414f * r * direction.x, master.y + 0.84f * r * direction.y };
}

// Pulls the placed centres in and pushes every overlapping pair apart.
void relax (std::vector<ReflowCluster>& records, const std::vector<juce::Point<float>>& rooms,
            juce::Point<float> master, float angle0)
{
    const int n = (int) records.size();
    for (int pass = 0; pass < 110; ++pass)
        for (int j = 0; j < n; ++j)
        {
            auto& a = records[(size_t) j];
            if (! a.fixed)
            {
                const auto v = a.centre - master;
                const float distance = length (v);
                if (pass < 55)
                    a.centre -= v * 0.002f;
                const float least = a.radius + 151.0f + 4.0f * (float) n;
                if (distance < least)
                    a.centre = master + (distance > 0.001f ? v * (least / distance) : unit (angle0) * least);
                a.centre = inside (a.centre, rooms[(size_t) j]);
            }
            for (int k = 0; k < j; ++k)
            {
                auto& b = records[(size_t) k];
                if (a.fixed && b.fixed)
                    continue;
                const auto apart = a.centre - b.centre;
                const float distance = length (apart);
                const float needed = a.radius + b.radius + 29.0f;
                if (distance >= needed)
                    continue;
                const auto u = distance > 0.001f ? apart / distance : unit ((float) j + angle0);
                const float overlap = needed - distance;
                if (! a.fixed)
                    a.centre = inside (a.centre + u * (b.fixed ? overlap : overlap * 0.5f), rooms[(size_t) j]);
                if (! b.fixed)
                    b.centre = inside (b.centre - u * (a.fixed ? overlap : overlap * 0.5f), rooms[(size_t) k]);
            }
        }
}

// Members get centre + offset; the last clamp only catches rounding.
void writeBack (ReflowCluster& record, juce::Point<float> room)
{
    const auto centre = inside (record.centre, room);
    for (size_t i = 0; i < record.members.size(); ++i)
    {
        record.members[i]->p.x = clampPosition (centre.x + record.offsets[i].x);
        record.members[i]->p.y = clampPosition (centre.y + record.offsets[i].y);
    }
}

// The minimum spacing, for every pair j < i in that order: 110 from the anchor, else 94, measured
// on the layout's ellipse. Most pairs are far apart, so blocks of them are first tested at once
// against the larger minimum (squared, which decides the same); a block with a near pair is then
// walked one pair at a time, from the state it started with, so the result is exactly that of a
// plain walk.
void keepApart (std::vector<juce::Point<float>>& offsets, int anchor, float squeeze, float theta0)
{
    constexpr int block = 8;
    constexpr float nearest = 110.0f * 110.0f;
    const int count = (int) offsets.size();
    for (int i = 1; i < count; ++i)
    {
        float xi = offsets[(size_t) i].x, yi = offsets[(size_t) i].y;
        for (int j = 0; j < i; ++j)
        {
            if (j % block == 0 && j + block <= i)
            {
                int near = 0;
                for (int k = j; k < j + block; ++k)
                {
                    const float dx = xi - offsets[(size_t) k].x, dy = yi - offsets[(size_t) k].y;
                    near += dx * dx * squeeze + dy * dy < nearest ? 1 : 0;
                }
                if (near == 0)
                {
                    j += block - 1;
                    continue;
                }
            }
            auto& oj = offsets[(size_t) j];
            float dx = xi - oj.x, dy = yi - oj.y;
            const float minimum = (i == anchor || j == anchor) ? 110.0f : 94.0f;
            const float squared = dx * dx * squeeze + dy * dy;
            if (squared >= minimum * minimum)
                continue;
            float e = std::sqrt (squared);
            if (e >= minimum)
                continue;
            if (e < 0.01f)
            {
                const auto direction = unit ((float) i + theta0);
                dx = direction.x;
                dy = direction.y;
                e = 1.0f;
            }
            const float scale = (minimum - e) / e;
            const float px = dx * scale, py = dy * scale;
            if (i == anchor)
                oj -= { px, py };
            else if (j == anchor)
            {
                xi += px;
                yi += py;
            }
            else
            {
                xi += px * 0.5f;
                yi += py * 0.5f;
                oj -= { px * 0.5f, py * 0.5f };
            }
        }
        offsets[(size_t) i] = { xi, yi };
    }
}
}

void reflowLayout (ReflowCluster& cluster, juce::Random& random)
{
    const int count = (int) cluster.members.size();
    const int anchor = cluster.anchor;
    auto& offsets = cluster.offsets;
    offsets.assign ((size_t) count, {});

    const float theta0 = random.nextFloat() * twoPi;
    const float aspect = 1.0f + 0.42f * random.nextFloat();

    // Seeds on a golden-angle spiral, stretched sideways by the aspect.
    for (int i = 0, k = 0; i < count; ++i)
    {
        if (i == anchor)
            continue;
        const float angle = theta0 + 2.39996f * (float) k + 0.36f * random.nextFloat();
        const float radius = 85.0f * std::sqrt ((float) k + 1.0f);
        const auto direction = unit (angle);
        offsets[(size_t) i] = { direction.x * radius * aspect, direction.y * radius };
        ++k;
    }

    // Spacing is measured on an ellipse of the same aspect, so the layout keeps its shape.
    const float squeeze = 1.0f / (aspect * aspect);
    std::vector<juce::Point<float>> force ((size_t) count);
    for (int pass = 0; pass < 86; ++pass)
    {
        for (int i = 0; i < count; ++i)
            force[(size_t) i] = offsets[(size_t) i] * -0.016f;
        for (const auto& spring : cluster.springs)
        {
            const auto d = offsets[(size_t) spring.b] - offsets[(size_t) spring.a];
            const float l = std::max (length (d), 1.0f);
            const float f = (1.0f - 112.0f / l) * spring.strength;
            force[(size_t) spring.a] += d * f;
            force[(size_t) spring.b] -= d * f;
        }
        const float step = pass < 60 ? 0.85f : 0.17f;
        for (int i = 0; i < count; ++i)
            if (i != anchor)
                offsets[(size_t) i] += force[(size_t) i] * step;

        keepApart (offsets, anchor, squeeze, theta0);
    }

    float reach = 0.0f;
    for (const auto& offset : offsets)
        reach = std::max (reach, length (offset));
    cluster.radius = reach + 53.0f;
}

void reflow (LiveMap& map, const std::vector<int>& clusters, int seed, bool placement)
{
    if (clusters.empty())
        return;
    juce::Random random (seed);
    auto records = makeRecords (map, clusters);
    const int n = (int) records.size();
    const juce::Point<float> master (map.mx, map.my);

    const float angle0 = random.nextFloat() * twoPi;
    const float phase0 = random.nextFloat() * twoPi;
    std::vector<juce::Point<float>> rooms ((size_t) n, { maxPosition, maxPosition });
    for (int j = 0; j < n; ++j)
    {
        auto& record = records[(size_t) j];
        const Node& anchor = *record.members[(size_t) record.anchor];
        record.centre = { anchor.p.x, anchor.p.y };
        if (record.fixed)
        {
            float reach = 0.0f;
            for (const Node* member : record.members)
                reach = std::max (reach, length (juce::Point<float> (member->p.x, member->p.y) - record.centre));
            record.radius = reach + 48.0f;
            continue;
        }
        reflowLayout (record, random);
        rooms[(size_t) j] = roomFor (record);
        if (placement)
            record.centre = inside (placeCentre (j, n, angle0, phase0, master, random), rooms[(size_t) j]);
    }

    if (placement)
        relax (records, rooms, master, angle0);

    for (int j = 0; j < n; ++j)
        if (! records[(size_t) j].fixed)
            writeBack (records[(size_t) j], rooms[(size_t) j]);
}

void reflowMap (Studio& studio)
{
    auto clusters = studio.clusterIds();
    studio.dropOutOfScope (clusters, 0);
    if (clusters.empty())
        return;
    studio.pushUndo();
    reflow (studio.map, clusters, studio.random.nextInt(), true);
    studio.commit ("Map rearranged   /   Ctrl + Z to undo");
}
}
