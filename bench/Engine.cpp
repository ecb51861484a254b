#include "engine/Engine.h"
#include "engine/RoutePlan.h"
#include "engine/Sound.h"
#include <benchmark/benchmark.h>
#include <chrono>

using namespace korvel;

namespace
{
// Clusters of eight nodes (generator, note effect, pad, sampler, delay, reverb, two
// modulators) with ten cables each, one of them audio feedback; then LFO cables across
// clusters until the link count is reached.
LiveMap handBuiltMap (int nodeCount, int linkCount)
{
    constexpr int kinds[8] { 14, 22, 0, 8, 10, 11, 30, 33 };
    LiveMap map;
    for (int i = 0; i < nodeCount; ++i)
    {
        Node node;
        node.p.id = i + 1;
        node.p.kind = kinds[i % 8];
        node.p.group = i / 8 + 1;
        node.sound = std::make_shared<Sound>();
        map.nodes.push_back (node);
    }
    // Cables to members that a short last cluster lacks are refused by connect.
    const auto id = [] (int cluster, int member) { return cluster * 8 + member + 1; };
    const int clusters = (nodeCount + 7) / 8;
    for (int c = 0; c < clusters; ++c)
    {
        map.connect (id (c, 0), id (c, 1), portNotes, 1.0f);
        map.connect (id (c, 1), id (c, 2), portNotes, 0.9f);
        map.connect (id (c, 1), id (c, 3), portNotes, 0.8f);
        map.connect (id (c, 2), id (c, 4), portAudio, 1.0f);
        map.connect (id (c, 3), id (c, 4), portAudio, 0.7f);
        map.connect (id (c, 4), id (c, 5), portAudio, 1.0f);
        map.connect (id (c, 5), 0, portAudio, 1.0f);
        map.connect (id (c, 5), id (c, 4), portAudio, 0.3f);
        map.connect (id (c, 6), id (c, 2), portPan, 0.4f);
        map.connect (id (c, 7), id (c, 0), portActivity, 0.2f);
    }

    constexpr int ports[4] { portLevel, portTimbre, portCutoff, portWake };
    for (int distance = 1; distance < clusters && (int) map.links.size() < linkCount; ++distance)
        for (int c = 0; c < clusters && (int) map.links.size() < linkCount; ++c)
            for (int port : ports)
                if ((int) map.links.size() < linkCount)
                    map.connect (id (c, 6), id ((c + distance) % clusters, 2), port, 0.1f);
    return map;
}

void EngineRender (benchmark::State& state)
{
    const int nodes = (int) state.range (0);
    Engine engine;
    engine.playing = true;
    engine.commit (handBuiltMap (nodes, maxLinks));
    juce::AudioBuffer<float> block (2, 256);
    for (auto _ : state)
    {
        engine.render (block.getArrayOfWritePointers(), 2, 256);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    // Seconds of audio per second of work on one core.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 256.0 / 48000.0,
                                                     benchmark::Counter::kIsRate);
    state.counters["links"] = (double) engine.map.links.size();
}
BENCHMARK (EngineRender)->Arg (6)->Arg (96)->Arg (1664)->Unit (benchmark::kMicrosecond);

void RoutePlanCompileAtCapacity (benchmark::State& state)
{
    const LiveMap map = handBuiltMap (maxNodes, maxLinks);
    for (auto _ : state)
    {
        RoutePlan plan;
        RoutePlan::compile (plan, map);
        benchmark::DoNotOptimize (plan.order.data());
    }
    state.counters["links"] = (double) map.links.size();
}
BENCHMARK (RoutePlanCompileAtCapacity)->Unit (benchmark::kMicrosecond);

// The part of a commit the audio thread can wait for: the decisions and the swap.
// Arg 0: every sound stays; arg 1: every node gets a new sound.
void CommitLockHoldAtCapacity (benchmark::State& state)
{
    const bool freshSounds = state.range (0) != 0;
    LiveMap map = handBuiltMap (maxNodes, maxLinks);
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    for (auto _ : state)
    {
        if (freshSounds)
            for (auto& node : map.nodes)
                node.sound = std::make_shared<Sound>();
        CommitHandover handover = engine.prepareCommit (map);
        const auto start = std::chrono::steady_clock::now();
        {
            const juce::ScopedLock sl (engine.lock);
            engine.swapIn (handover);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }
}
// Making 1664 fresh sounds per iteration is slow, so the count is fixed.
BENCHMARK (CommitLockHoldAtCapacity)->Arg (0)->Arg (1)->UseManualTime()->Iterations (300)->Unit (benchmark::kMicrosecond);

void CommitAtCapacity (benchmark::State& state)
{
    const LiveMap map = handBuiltMap (maxNodes, maxLinks);
    Engine engine;
    engine.commit (map);
    for (auto _ : state)
        engine.commit (map);
}
BENCHMARK (CommitAtCapacity)->Unit (benchmark::kMicrosecond);
}
