// Cost of the built-in voices and of the per-node chain, reported as a share of one core at
// 48 kHz ("core%": processing time over audio time, in percent).
#include "engine/Binaural.h"
#include "engine/EnergyArc.h"
#include "engine/Sound.h"
#include "engine/VectorMath.h"
#include "map/LiveMap.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int piece = 256;

void reportCore (benchmark::State& state, double audioSecondsPerIteration, const char* name = "core%")
{
    state.counters[name] = benchmark::Counter ((double) state.iterations() * audioSecondsPerIteration / 100.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

SynthVoice heldVoice (int note, int variant)
{
    SynthVoice v;
    v.active = 1;
    v.variant = variant;
    v.velocity = 0.8f;
    v.gate = 1.0e6f;
    v.increment = (float) (juce::MathConstants<double>::twoPi * 440.0 * std::pow (2.0, (note - 69) / 12.0) / rate);
    return v;
}

// One voice of a kind and drum variant, rendered piece after piece (restarted when it dies).
void voice (benchmark::State& state)
{
    const int kind = (int) state.range (0), variant = (int) state.range (1);
    const bool wide = vmath::wideVectors;
    vmath::wideVectors = wide && state.range (2) != 0;
    NodeParams P;
    P.attack = 0.0f;
    juce::Random random (5883);
    juce::AudioBuffer<float> buffer (2, piece);
    auto v = heldVoice (57, variant);
    for (auto _ : state)
    {
        v.render (buffer, piece, kind, 0.6f, (float) (1.0 / rate), 0.3f, random, P);
        if (! v.active)
            v = heldVoice (57, variant);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    vmath::wideVectors = wide;
    reportCore (state, piece / rate);
}

struct Rendered
{
    NodeParams P;
    std::shared_ptr<Sound> sound = std::make_shared<Sound>();
};

Rendered makeNode (int kind, int seed)
{
    Rendered node;
    node.P.kind = kind;
    node.P.seed = seed;
    node.P.cutoff = 0.8f;
    node.sound->prepare (rate, kind);
    return node;
}

// Keeps `count` voices of an instrument sounding.
void keepVoices (Sound& sound, int kind, int count)
{
    const int variant = kind == 4 ? 1 : kind == 6 ? 3 : 0;
    for (int k = 0; k < count; ++k)
        if (! sound.voices[k].active)
            sound.voices[k] = heldVoice (45 + 7 * k, variant);
}

// The per-node chain of a sound kind: no voices for instruments, a steady input for effects.
void node (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    LiveMap map;
    EnergyArc arc;
    arc.energy = 0.5f;
    HrtfSet hrtf;
    auto n = makeNode (kind, 11);
    for (auto _ : state)
    {
        n.sound->output.clear();
        if (isEffect (kind))
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < piece; ++i)
                    n.sound->output.setSample (ch, i, 0.2f * std::sin (0.05f * (float) i + (float) ch));
        n.sound->render (n.P, map, arc, piece, true, hrtf);
        arc.seconds += piece / rate;
        benchmark::DoNotOptimize (n.sound->output.getReadPointer (0));
    }
    reportCore (state, piece / rate);
}

// 96 clusters of built-in instruments and effects, each instrument's output fed to its
// cluster's effects and everything mixed into one bus, as the node graph does.
void map96 (benchmark::State& state)
{
    struct Instrument
    {
        int kind, voices;
    };
    const Instrument recipe[] { { 0, 4 }, { 1, 1 }, { 2, 3 }, { 4, 2 } };
    const int effects[] { 11, 10 };
    LiveMap map;
    EnergyArc arc;
    arc.energy = 0.5f;
    HrtfSet hrtf;
    std::vector<Rendered> instruments, sends;
    for (int c = 0; c < 96; ++c)
    {
        for (auto& i : recipe)
            instruments.push_back (makeNode (i.kind, 1 + c * 7 + i.kind));
        for (int e : effects)
            sends.push_back (makeNode (e, 1 + c * 5 + e));
    }
    juce::AudioBuffer<float> bus (2, piece);
    int voices = 0;
    for (auto& i : recipe)
        voices += i.voices * 96;
    for (auto _ : state)
    {
        bus.clear();
        for (auto& s : sends)
            s.sound->output.clear();
        for (size_t k = 0; k < instruments.size(); ++k)
        {
            auto& i = instruments[k];
            const auto& r = recipe[k % 4];
            i.sound->output.clear();
            keepVoices (*i.sound, r.kind, r.voices);
            i.sound->render (i.P, map, arc, piece, true, hrtf);
            auto& send = sends[(k / 4) * 2 + k % 2];
            for (int ch = 0; ch < 2; ++ch)
            {
                send.sound->output.addFrom (ch, 0, i.sound->output, ch, 0, piece, 0.5f);
                bus.addFrom (ch, 0, i.sound->output, ch, 0, piece);
            }
        }
        for (auto& s : sends)
        {
            s.sound->render (s.P, map, arc, piece, true, hrtf);
            for (int ch = 0; ch < 2; ++ch)
                bus.addFrom (ch, 0, s.sound->output, ch, 0, piece);
        }
        arc.seconds += piece / rate;
        arc.phase += piece / rate / 60.0;
        benchmark::DoNotOptimize (bus.getReadPointer (0));
    }
    state.counters["instruments"] = (double) instruments.size();
    state.counters["effects"] = (double) sends.size();
    state.counters["voices"] = voices;
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * piece / rate,
                                                       benchmark::Counter::kIsRate);
}
}

// kind, drum variant, AVX2 (when the processor has it; 0 = SSE only)
BENCHMARK (voice)->ArgNames ({ "kind", "variant", "avx2" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 6, 7 }, { 0 }, { 1, 0 } })
    ->Args ({ 4, 1, 1 })->Args ({ 4, 2, 1 })->Args ({ 4, 3, 1 });
BENCHMARK (node)->ArgName ("kind")->Arg (0)->Arg (1)->Arg (2)->Arg (5)->Arg (10)->Arg (11)->Arg (12)->Arg (13)->Arg (35);
BENCHMARK (map96)->Unit (benchmark::kMillisecond);
