#include "engine/Binaural.h"
#include "engine/Room.h"
#include "map/document/Node.h"
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <algorithm>
#include <vector>

using namespace korvel;

namespace
{
constexpr int piece = 256;
constexpr int noisePieces = 64;

// Noise prepared before timing, so the benchmarks measure the stage and not the generator.
std::vector<float> noise (int seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) (noisePieces * piece));
    for (float& s : samples)
        s = random.nextFloat() - 0.5f;
    return samples;
}

// "core%": the share of one core the work takes in real time.
void reportCoreShare (benchmark::State& state, double rate)
{
    state.SetItemsProcessed (state.iterations() * piece);
    state.counters["core%"] = benchmark::Counter ((double) state.iterations() * piece / rate / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}

// One instrument rendered binaurally, fully faded in, while its source moves; kernel 0 convolves
// every piece directly, 1 as the engine does (pieces of 256 by FFT).
static void BinauralPerInstrument (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    HrtfSet set;
    set.prepare (rate);
    if (state.range (1) == 0)
        set.fftFrom = BinauralState::maxPiece + 1;
    BinauralState binaural;
    NodeParams params;
    const std::vector<float> inLeft = noise (3), inRight = noise (4);
    float left[piece], right[piece];
    int64_t pieces = 0;
    for (auto _ : state)
    {
        const size_t from = (size_t) (pieces % noisePieces) * piece;
        std::copy_n (inLeft.data() + from, piece, left);
        std::copy_n (inRight.data() + from, piece, right);
        params.azimuth = (float) (pieces++ % 1000) / 1000.0f;
        binaural.render (set, left, right, piece, params, true, 0.5f);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }
    reportCoreShare (state, rate);
}
BENCHMARK (BinauralPerInstrument)->ArgNames ({ "rate", "kernel" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 0, 1 } });

// The shared room, once per piece of the whole map, at 48 kHz.
static void RoomPerPiece (benchmark::State& state)
{
    const double rate = 48000.0;
    Room room;
    room.prepare (rate);
    juce::AudioBuffer<float> master (2, piece);
    const std::vector<float> inLeft = noise (5), inRight = noise (6);
    int64_t pieces = 0;
    for (auto _ : state)
    {
        const size_t from = (size_t) (pieces++ % noisePieces) * piece;
        room.bus.copyFrom (0, 0, inLeft.data() + from, piece);
        room.bus.copyFrom (1, 0, inRight.data() + from, piece);
        room.process (master, piece, 0.6f);
        benchmark::DoNotOptimize (master.getReadPointer (0));
    }
    reportCoreShare (state, rate);
}
BENCHMARK (RoomPerPiece);
