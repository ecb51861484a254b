#include "map/Studio.h"
#include "engine/Sound.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// A map at capacity: 1664 nodes of every kind on a 50-unit grid (dense enough that no
// free spot is near the middle), every node with its Sound, and 6144 links.
void fillToCapacity (Studio& studio, bool omnisphere)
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

// Every edit's hand-over: selection check, map copy, swap under the engine lock, old map freed.
static void StudioCommitAtCapacity (benchmark::State& state)
{
    Studio studio;
    fillToCapacity (studio, false);
    for (auto _ : state)
        studio.commit ("edit");
}
BENCHMARK (StudioCommitAtCapacity)->Unit (benchmark::kMicrosecond);

// An undo point on a full history: the trim walk over 15 entries, then the copy.
static void StudioPushUndoAtCapacity (benchmark::State& state)
{
    Studio studio;
    fillToCapacity (studio, true);
    for (int i = 0; i < 16; ++i)
        studio.pushUndo();
    for (auto _ : state)
        studio.pushUndo();
}
BENCHMARK (StudioPushUndoAtCapacity)->Unit (benchmark::kMicrosecond);

// A free spot when the whole spiral is refused: 640 candidates against 1664 nodes.
static void StudioFreeSpotOnAFullMap (benchmark::State& state)
{
    Studio studio;
    fillToCapacity (studio, false);
    for (auto _ : state)
        benchmark::DoNotOptimize (studio.freeSpot (102.0f, { 0.0f, 0.0f }));
}
BENCHMARK (StudioFreeSpotOnAFullMap)->Unit (benchmark::kMicrosecond);
