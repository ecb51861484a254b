#include "map/ClusterGenerator.h"
#include "map/Reflow.h"
#include "map/Studio.h"
#include "engine/Sound.h"
#include "omni-library-maker/OmniFixture.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// A factory-sized generated library, written once for the whole run.
struct FactoryLibrary
{
    juce::File folder = fixture::freshFolder ("korvel-generation-bench");
    FactoryLibrary() { fixture::writeLibrary (folder, 15000); }
    ~FactoryLibrary() { folder.deleteRecursively(); }
};

const juce::File& factoryLibrary()
{
    static FactoryLibrary library;
    return library.folder;
}

// The 96-cluster map of the performance checks: complexity 1, pads and textures, no rhythm.
Palette largeMap()
{
    Palette palette;
    palette.count = 96;
    palette.mood = 1;
    palette.mask = 3;
    palette.ambience = 0.86f;
    palette.complexity = 1.0f;
    palette.rhythm = false;
    return palette;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
}

// A whole 96-cluster run, timed per part: each step builds one cluster into the working map,
// then the commit (cross-cluster links, undo point, reflow, stage placement, hand-over). The
// run replaces a small playing map, so its last step leaves the commit pending for the fade
// and the commit is timed on its own. The voice probe plays no part.
static void Generate96Clusters (benchmark::State& state)
{
    double stepMs = 0.0, slowestStepMs = 0.0, commitMs = 0.0;
    size_t nodes = 0, links = 0;
    int instances = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Studio studio;
        studio.random.setSeed (619);
        studio.omni.root = factoryLibrary();
        ClusterGenerator job (studio);
        Palette first = largeMap();
        first.count = 1;
        job.start (first, generateNewMap);
        while (job.busy)
            job.step (false);
        studio.engine.playing = true;
        state.ResumeTiming();

        job.start (largeMap(), generateNewMap);
        double builds = 0.0;
        slowestStepMs = 0.0;
        while (job.busy && job.commitTime == 0.0)
        {
            const double t = now();
            job.step (true);
            const double spent = now() - t;
            builds += spent;
            slowestStepMs = std::max (slowestStepMs, spent);
        }
        const double t = now();
        job.commit();
        commitMs = now() - t;
        if (! job.succeeded)
        {
            state.SkipWithError (studio.status.toRawUTF8());
            return;
        }
        stepMs = builds / job.count;

        nodes = studio.map.nodes.size();
        links = studio.map.links.size();
        instances = 0;
        for (const auto& node : studio.map.nodes)
            instances += node.sound != nullptr && node.sound->plugin != nullptr ? 1 : 0;
    }
    state.counters["step_ms"] = stepMs;
    state.counters["slowest_step_ms"] = slowestStepMs;
    state.counters["commit_ms"] = commitMs;
    state.counters["nodes"] = (double) nodes;
    state.counters["links"] = (double) links;
    state.counters["live_instances"] = instances;
}
BENCHMARK (Generate96Clusters)->Unit (benchmark::kMillisecond)->Iterations (3);

// The commit's reflow of all 96 clusters with placement, on the generated map.
static void Reflow96Clusters (benchmark::State& state)
{
    Studio studio;
    studio.random.setSeed (619);
    studio.omni.root = factoryLibrary();
    ClusterGenerator job (studio);
    job.start (largeMap(), generateNewMap);
    while (job.busy)
        job.step (false);
    const std::vector<int> clusters = studio.clusterIds();
    const LiveMap generated = studio.map;
    for (auto _ : state)
    {
        state.PauseTiming();
        LiveMap map = generated;
        state.ResumeTiming();
        reflow (map, clusters, 12345, true);
        benchmark::DoNotOptimize (map.nodes.data());
    }
}
BENCHMARK (Reflow96Clusters)->Unit (benchmark::kMillisecond);
