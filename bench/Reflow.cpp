#include "map/Reflow.h"
#include "map/document/LiveMap.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// Clusters as the generation job leaves them: every node of a cluster on one point, a generator,
// an instrument and an effect chained to the master, the rest note effects and modulators.
LiveMap clustersOf (int clusters, int size)
{
    LiveMap map;
    int id = 0;
    auto put = [&] (int kind, int group)
    {
        Node node;
        node.p.id = ++id;
        node.p.kind = kind;
        node.p.group = group;
        node.p.x = (float) (group % 12) * 40.0f;
        map.nodes.push_back (node);
        return id;
    };
    for (int group = 1; group <= clusters; ++group)
    {
        const int generator = put (15, group), instrument = put (0, group), effect = put (11, group);
        map.connect (generator, instrument, portNotes, 1.0f);
        map.connect (instrument, effect, portAudio, 1.0f);
        map.connect (effect, 0, portAudio, 1.0f);
        for (int i = 3; i < size; ++i)
        {
            if (i % 2 == 1)
                map.connect (generator, put (22, group), portNotes, 1.0f);
            else
                map.connect (put (30, group), instrument, portTimbre, 0.3f);
        }
    }
    return map;
}

std::vector<int> numbers (int clusters)
{
    std::vector<int> list;
    for (int group = 1; group <= clusters; ++group)
        list.push_back (group);
    return list;
}
}

// The generation job's commit of a new map at full size: 96 clusters of 17 nodes, placed.
static void ReflowNinetySixClusters (benchmark::State& state)
{
    LiveMap map = clustersOf (maxClusters, maxNodes / maxClusters);
    const auto list = numbers (maxClusters);
    int seed = 1;
    for (auto _ : state)
        reflow (map, list, seed++, true);
}
BENCHMARK (ReflowNinetySixClusters)->Unit (benchmark::kMillisecond);

// The worst single layout: every node of a full map in one cluster.
static void ReflowOneClusterOfAllNodes (benchmark::State& state)
{
    LiveMap map = clustersOf (1, maxNodes);
    const auto list = numbers (1);
    int seed = 1;
    for (auto _ : state)
        reflow (map, list, seed++, true);
}
BENCHMARK (ReflowOneClusterOfAllNodes)->Unit (benchmark::kMillisecond);
