// The visuals' work on the message thread per tick: listening to the master, the world-0
// constellation with its sprites and the world-3 torus; and turning a result into an image.
#include "engine/Engine.h"
#include "support/VisualsTesting.h"
#include "visuals/Projector.h"
#include "visuals/VisualDirector.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// An engine that has played a while: its ring holds noise.
void playNoise (Engine& engine)
{
    engine.recent.prepare (48000.0);
    juce::AudioBuffer<float> bus (2, 256);
    juce::Random random (5);
    for (int piece = 0; piece < 64; ++piece)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                bus.setSample (c, i, 0.4f * random.nextFloat() - 0.2f);
        engine.recent.write (bus, 256);
    }
    engine.playing = true;
}
}

// One Screening tick's director work for world 0 (arg 0) or world 3 (arg 3) with a 96-cluster map.
static void VisualTick (benchmark::State& state)
{
    Engine engine;
    playNoise (engine);
    const LiveMap map = korvel::test::visualsMap (768, 1536);
    VisualDirector director;
    director.autoAdvance = false;
    director.request.worldA = director.request.worldB = (int) state.range (0);
    for (auto _ : state)
    {
        director.listen (engine, director.request, 1.0 / 30.0);
        director.advanceClock (1.0 / 30.0);
        director.updateScene (map, true);
        benchmark::DoNotOptimize (director.request.ribbons.data());
    }
    state.counters["ribbons"] = (double) director.request.ribbons.size();
}
BENCHMARK (VisualTick)->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond);

// World 0's sprites alone, the constellation laid out beforehand: an empty map, 300 points with
// the most links, and a map at capacity.
static void BuildSprites (benchmark::State& state)
{
    const int nodes = (int) state.range (0), links = (int) state.range (1);
    const LiveMap map = korvel::test::visualsMap (nodes, links);
    VisualDirector director;
    director.request = korvel::test::visualsOrder (0, 1280, 720);
    director.constellation.layout (map, false, false);
    for (auto _ : state)
    {
        director.request.ribbons.clear();
        director.buildSprites (map);
        benchmark::DoNotOptimize (director.request.ribbons.data());
    }
    state.counters["ribbons"] = (double) director.request.ribbons.size();
}
BENCHMARK (BuildSprites)->Args ({ 0, 0 })->Args ({ 299, maxLinks })->Args ({ maxNodes, maxLinks })->Unit (benchmark::kMillisecond);

static void BuildRibbons (benchmark::State& state)
{
    VisualDirector director;
    director.request = korvel::test::visualsOrder (3, 1280, 720);
    for (auto _ : state)
    {
        director.request.ribbons.clear();
        director.buildRibbons();
        benchmark::DoNotOptimize (director.request.ribbons.data());
    }
    state.counters["ribbons"] = (double) director.request.ribbons.size();
}
BENCHMARK (BuildRibbons)->Unit (benchmark::kMillisecond);

// The message thread's copy of a finished frame into an image (arg: frame height, 16:9).
static void FrameImage (benchmark::State& state)
{
    FrameResult result;
    result.height = (int) state.range (0);
    result.width = result.height * 16 / 9;
    result.pixels.assign ((size_t) result.width * result.height * 4, 0x80);
    for (auto _ : state)
        benchmark::DoNotOptimize (frameImage (result));
}
BENCHMARK (FrameImage)->Arg (720)->Arg (1080)->Unit (benchmark::kMillisecond);
