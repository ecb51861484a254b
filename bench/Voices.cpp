// Cost of the built-in voices and of the per-node chain, reported as a share of one core at
// 48 kHz ("core%": processing time over audio time, in percent).
#include "engine/Binaural.h"
#include "engine/EnergyArc.h"
#include "engine/Sound.h"
#include "engine/VectorMath.h"
#include "map/document/LiveMap.h"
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
    juce::AudioBuffer<float> input (2, piece);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < piece; ++i)
            input.setSample (ch, i, 0.2f * std::sin (0.05f * (float) i + (float) ch));
    const bool movingCutoff = state.range (1) != 0;
    for (auto _ : state)
    {
        if (movingCutoff)
            n.P.cutoff = 0.75f + 0.05f * (float) std::sin (arc.seconds * 0.7);
        n.sound->output.clear();
        if (isEffect (kind))
            for (int ch = 0; ch < 2; ++ch)
                n.sound->output.copyFrom (ch, 0, input, ch, 0, piece);
        n.sound->render (n.P, map, arc, piece, true, hrtf);
        arc.seconds += piece / rate;
        benchmark::DoNotOptimize (n.sound->output.getReadPointer (0));
    }
    reportCore (state, piece / rate);
}

// A map of clusters of built-in instruments and effects, rendered as the node graph does: each
// instrument into its first effect, a second effect after it, every effect into one bus.
struct Cluster
{
    int instrument, voices;
    std::vector<int> effects;
};

void renderMap (benchmark::State& state, const std::vector<Cluster>& clusters)
{
    LiveMap map;
    EnergyArc arc;
    arc.energy = 0.5f;
    HrtfSet hrtf;
    std::vector<std::vector<Rendered>> chains;
    int instruments = 0, effects = 0, voices = 0, seed = 1;
    for (auto& c : clusters)
    {
        std::vector<Rendered> chain { makeNode (c.instrument, seed++) };
        for (int e : c.effects)
            chain.push_back (makeNode (e, seed++));
        chains.push_back (std::move (chain));
        ++instruments;
        effects += (int) c.effects.size();
        voices += c.voices;
    }
    juce::AudioBuffer<float> bus (2, piece);
    const bool wide = vmath::wideVectors;
    vmath::wideVectors = wide && state.range (0) != 0;
    for (auto _ : state)
    {
        bus.clear();
        for (size_t k = 0; k < chains.size(); ++k)
        {
            auto& chain = chains[k];
            for (auto& node : chain)
                node.sound->output.clear();
            keepVoices (*chain[0].sound, clusters[k].instrument, clusters[k].voices);
            // A cutoff that moves every piece, as the clusters' LFOs make it.
            chain[0].P.cutoff = 0.75f + 0.05f * (float) std::sin (arc.seconds * 0.7 + (double) k);
            for (size_t j = 0; j < chain.size(); ++j)
            {
                auto& node = chain[j];
                node.sound->render (node.P, map, arc, piece, true, hrtf);
                auto& target = j + 1 < chain.size() ? chain[j + 1].sound->output : bus;
                for (int ch = 0; ch < 2; ++ch)
                    target.addFrom (ch, 0, node.sound->output, ch, 0, piece);
            }
        }
        arc.seconds += piece / rate;
        arc.phase += piece / rate / 60.0;
        benchmark::DoNotOptimize (bus.getReadPointer (0));
    }
    vmath::wideVectors = wide;
    state.counters["instruments"] = instruments;
    state.counters["effects"] = effects;
    state.counters["voices"] = voices;
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * piece / rate,
                                                       benchmark::Counter::kIsRate);
}

// 96 clusters shaped like generated ones: one instrument, a first effect (mostly a Reverb, some
// Stereo Delays and Tape Drives) and a second effect in four clusters of nine.
void map96 (benchmark::State& state)
{
    const int kinds[] { 0, 1, 2, 3, 4, 6, 7, 5 };
    const int voices[] { 4, 1, 3, 2, 2, 2, 2, 0 };
    std::vector<Cluster> clusters;
    for (int c = 0; c < 96; ++c)
    {
        Cluster cluster { kinds[c % 8], voices[c % 8], {} };
        const int first = c % 11 == 0 ? 12 : c % 6 == 0 ? 10 : 11;
        cluster.effects.push_back (first);
        if (c % 9 < 4)
            cluster.effects.push_back (first == 10 ? 11 : first == 12 ? 12 : 10);
        clusters.push_back (cluster);
    }
    renderMap (state, clusters);
}

// A denser map: four instruments per cluster (Synth Pad, Sub Bass, FM Pluck, Drum Kit) and a
// Reverb and a Stereo Delay, 960 voices in all.
void map96Dense (benchmark::State& state)
{
    std::vector<Cluster> clusters;
    for (int c = 0; c < 96; ++c)
    {
        clusters.push_back ({ 0, 4, { 11 } });
        clusters.push_back ({ 1, 1, { 10 } });
        clusters.push_back ({ 2, 3, {} });
        clusters.push_back ({ 4, 2, {} });
    }
    renderMap (state, clusters);
}
}

// kind, drum variant, AVX2 (when the processor has it; 0 = SSE only)
BENCHMARK (voice)->ArgNames ({ "kind", "variant", "avx2" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 6, 7 }, { 0 }, { 1, 0 } })
    ->Args ({ 4, 1, 1 })->Args ({ 4, 2, 1 })->Args ({ 4, 3, 1 });
// kind, cutoff moving every piece (as a cluster's LFO makes it)
BENCHMARK (node)->ArgNames ({ "kind", "moving" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 35 }, { 0 } })
    ->Args ({ 0, 1 })->Args ({ 35, 1 });
// AVX2 (when the processor has it; 0 = SSE only)
BENCHMARK (map96)->ArgName ("avx2")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (map96Dense)->ArgName ("avx2")->Arg (1)->Unit (benchmark::kMillisecond);
