#include "engine/RecentMaster.h"
#include "map/Studio.h"
#include <benchmark/benchmark.h>

using namespace korvel;

// Audio seconds rendered per wall second for each starting scene (built-in voices; no library).
static void OfflineRenderScene (benchmark::State& state)
{
    Studio studio;
    studio.random.setSeed (583133);
    studio.startScene ((int) state.range (0), true);
    studio.engine.playing = true;
    juce::AudioBuffer<float> buffer (2, 512);
    double rendered = 0;
    for (auto _ : state)
    {
        for (int offset = 0; offset < 48000; offset += 512)
            studio.engine.render (buffer.getArrayOfWritePointers(), 2, std::min (512, 48000 - offset));
        rendered += 1.0;
    }
    state.counters["audio_s_per_s"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate);
    state.counters["nodes"] = (double) studio.map.nodes.size();
}
BENCHMARK (OfflineRenderScene)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);

// copyRecent takes the engine lock once per chunk of at most 4096 frames: the time per chunk
// is how long it can hold the audio thread up.
static void RecentMasterCopyPerChunk (benchmark::State& state)
{
    RecentMaster ring;
    ring.prepare (48000.0);
    juce::AudioBuffer<float> bus (2, 256);
    bus.clear();
    for (int i = 0; i < 48000 * 120 / 256; ++i)
        ring.write (bus, 256);
    juce::CriticalSection lock;
    std::atomic<double> rate { 48000.0 };
    juce::AudioBuffer<float> capture;
    double copied = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (ring.copyRecent (capture, copied, lock, rate));
    const double chunks = std::ceil (48000.0 * 120.0 / RecentMaster::chunkFrames);
    state.counters["per_chunk"] = benchmark::Counter (chunks * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (RecentMasterCopyPerChunk)->Unit (benchmark::kMillisecond);
