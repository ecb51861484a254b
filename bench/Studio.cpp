#include "Capacity.h"
#include <benchmark/benchmark.h>

using namespace korvel;
using bench::fillToCapacity;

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
