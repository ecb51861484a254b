#include "map/document/LiveMap.h"
#include "engine/Sound.h"
#include <benchmark/benchmark.h>

using namespace korvel;

// A full map copy: what every undo point and engine hand-over costs.
static void MapCopyAtCapacity (benchmark::State& state)
{
    LiveMap map;
    for (int id = 1; id <= maxNodes; ++id)
    {
        Node n;
        n.p.id = id;
        n.p.kind = id % 36;
        n.sound = std::make_shared<Sound>();
        map.nodes.push_back (n);
    }
    map.links.resize (maxLinks);
    for (auto _ : state)
    {
        LiveMap copy = map;
        benchmark::DoNotOptimize (copy.nodes.data());
    }
}
BENCHMARK (MapCopyAtCapacity);
