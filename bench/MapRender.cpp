// A whole 96-cluster map of built-in instruments and effects, played through Engine::render as
// the audio device would: notes from the generators, modulators, cables, the master chain.
#include "engine/Sound.h"
#include "map/Studio.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
constexpr int clusterCount = 96;
constexpr int block = 512;
constexpr double rate = 48000.0;

// Clusters of the scenes' ten recipes (generator, note effect, rest, instrument, effect,
// modulator, note delay, follower), chained in a ring as a scene chains them. As in generated
// clusters, the modulator also moves the instrument's cutoff, and two clusters in five take a
// second effect after the first.
void buildMap (Studio& studio, bool roomAndBinaural)
{
    studio.random.setSeed (583133);
    LiveMap& map = studio.map;
    for (int c = 0; c < clusterCount; ++c)
    {
        const int cluster = c + 1;
        const int instrument = studio.buildCluster (c % 10, layoutSlot (c, clusterCount), cluster, false, false);
        map.connect (studio.findInCluster (cluster, 4), instrument, portCutoff, 0.15f);
        if (c % 5 >= 2)
            continue;
        const int first = studio.findInCluster (cluster, 3);
        const int firstKind = map.findNode (first)->p.kind;
        Node second = studio.newNode (firstKind == 11 ? 10 : 11);
        second.p.group = cluster;
        second.p.activity = 0.44f;
        const int secondId = second.p.id;
        map.nodes.push_back (std::move (second));
        const int out = map.findLink (first, 0, portAudio);
        map.links.erase (map.links.begin() + out);
        map.connect (first, secondId, portAudio, 1.0f);
        map.connect (secondId, 0, portAudio, 1.0f);
    }
    for (int j = 1; j <= clusterCount; ++j)
        studio.chainClusters (j, j % clusterCount + 1);
    if (roomAndBinaural)
    {
        map.room = 0.5f;
        map.binaural = true;
    }
    studio.commit ({});
}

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
    buildMap (studio, state.range (0) != 0);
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
