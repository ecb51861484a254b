// A whole 96-cluster map of built-in instruments and effects, played through Engine::render as
// the audio device would: notes from the generators, modulators, cables, the master chain.
#include "engine/Sound.h"
#include "map/Studio.h"
#include "support/ClusterMap.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
constexpr int clusterCount = 96;
constexpr int block = 512;
constexpr double rate = 48000.0;

int soundingVoices (const Engine& engine)
{
    int count = 0;
    for (const auto& node : engine.map.nodes)
        for (const auto& voice : node.sound->voices)
            count += voice.active;
    return count;
}

// One iteration is one second of audio; a fixed count after a fixed warm-up renders the
// same stretch of the song every run. realtime_x is audio seconds per second of one core.
void MapRender (benchmark::State& state)
{
    Studio studio;
    studio.engine.setWorkerCount (0); // one core
    test::buildClusterMap (studio, clusterCount, state.range (0) != 0);
    Engine& engine = studio.engine;
    engine.playing = true;
    juce::AudioBuffer<float> buffer (2, block);
    const auto second = [&]
    {
        for (int done = 0; done < (int) rate; done += block)
            engine.render (buffer.getArrayOfWritePointers(), 2, std::min (block, (int) rate - done));
    };
    for (int s = 0; s < 4; ++s)
        second();

    double voices = 0.0;
    for (auto _ : state)
    {
        second();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        voices += soundingVoices (engine);
    }
    const auto iterations = (double) state.iterations();
    state.counters["realtime_x"] = benchmark::Counter (iterations, benchmark::Counter::kIsRate);
    state.counters["nodes"] = (double) engine.map.nodes.size();
    state.counters["voices"] = voices / iterations;
}
}

// room and binaural switched on (1) or both off (0, the map's defaults)
BENCHMARK (MapRender)->ArgName ("room_binaural")->Arg (0)->Arg (1)->Iterations (8)->Unit (benchmark::kMillisecond);

namespace
{
// The same map at a number of clusters, with room and binaural, on a number of the engine's
// workers: where sharing the nodes out starts to pay.
void MapRenderShared (benchmark::State& state)
{
    Studio studio;
    studio.engine.setWorkerCount ((int) state.range (1));
    studio.engine.workers.anyCaller = true; // this thread is time-shared
    test::buildClusterMap (studio, (int) state.range (0), true);
    Engine& engine = studio.engine;
    engine.playing = true;
    juce::AudioBuffer<float> buffer (2, 256);
    const auto second = [&]
    {
        for (int done = 0; done < (int) rate; done += 256)
            engine.render (buffer.getArrayOfWritePointers(), 2, std::min (256, (int) rate - done));
    };
    second();
    for (auto _ : state)
    {
        second();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["nodes"] = (double) engine.map.nodes.size();
}
}

BENCHMARK (MapRenderShared)
    ->ArgNames ({ "clusters", "workers" })
    ->ArgsProduct ({ { 4, 10, 20, 48, 96 }, { 0, 3, 8 } })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
