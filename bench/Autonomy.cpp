#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include <benchmark/benchmark.h>

using namespace korvel;

// One due autonomy step at full autonomy on a generated 96-cluster map of complexity 1: the
// die's change with its undo point and commit (a new cluster is never due at this size). Each
// step starts again from the generated map with an empty history.
static void AutonomyTickOnAFullMap (benchmark::State& state)
{
    const juce::File library = fixture::freshFolder ("korvel-autonomy-bench");
    fixture::writeLibrary (library, 720);
    Studio studio;
    studio.random.setSeed (619);
    studio.omni.root = library;
    ClusterGenerator job (studio);
    Palette palette;
    palette.count = 96;
    palette.complexity = 1.0f;
    job.start (palette, generateNewMap);
    while (job.busy)
        job.step (false);
    if (! job.succeeded)
    {
        state.SkipWithError (studio.status.toRawUTF8());
        library.deleteRecursively();
        return;
    }
    studio.map.autonomy = 2;
    studio.engine.playing = true;
    studio.engine.publishedSeconds = 1000.0;
    const LiveMap generated = studio.map;

    for (auto _ : state)
    {
        state.PauseTiming();
        studio.map = generated;
        studio.undoStack.clear();
        studio.nextAutonomy = 0.0;
        state.ResumeTiming();
        studio.autonomyTick();
    }
    state.counters["nodes"] = (double) generated.nodes.size();
    state.counters["links"] = (double) generated.links.size();
    library.deleteRecursively();
}
BENCHMARK (AutonomyTickOnAFullMap)->Unit (benchmark::kMillisecond);
