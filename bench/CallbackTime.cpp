// How long each 256-frame device callback takes over a minute of them, paced as a device paces
// them (one every 5.33 ms at 48 kHz) on a thread of the device's priority, with the engine's
// helper threads doing their share: the mean, the 99th percentile and the longest, also as a
// share of the callback's budget. KORVEL_CALLBACK_SECONDS shortens the minute.
#include "Capacity.h"
#include "support/ClusterMap.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace korvel;

namespace
{
constexpr int block = 256;
constexpr double rate = 48000.0;
constexpr long periodNs = (long) (1.0e9 * block / rate);

struct Device : juce::Thread
{
    Engine& engine;
    std::vector<double> times; // ms per callback

    Device (Engine& e, int callbacks) : juce::Thread ("Korvel bench device"), engine (e), times ((size_t) callbacks) {}

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, block);
        timespec next {};
        clock_gettime (CLOCK_MONOTONIC, &next);
        for (auto& time : times)
        {
            next.tv_nsec += periodNs;
            if (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const double start = juce::Time::getMillisecondCounterHiRes();
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, block, {});
            time = juce::Time::getMillisecondCounterHiRes() - start;
        }
    }
};

double loadAverage()
{
    double load[1] {};
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

// map 0: the 96-cluster map in stereo; 1: the same with binaural placement and the room;
// 2: the capacity map with binaural placement and the room. Workers -1: the engine's default.
void CallbackTime (benchmark::State& state)
{
    const int which = (int) state.range (0);
    Studio studio;
    const int workers = (int) state.range (1);
    studio.engine.setWorkerCount (workers < 0 ? RenderWorkers::defaultCount() : workers);
    if (which < 2)
        test::buildClusterMap (studio, 96, which == 1);
    else
    {
        studio.random.setSeed (583133);
        bench::fillToCapacity (studio, false);
        studio.map.room = 0.5f;
        studio.map.binaural = true;
        studio.commit ({});
    }
    Engine& engine = studio.engine;
    engine.playing = true;
    juce::AudioBuffer<float> warmUp (2, block);
    for (int k = 0; k < (int) (2 * rate / block); ++k)
        engine.render (warmUp.getArrayOfWritePointers(), 2, block);

    const char* seconds = std::getenv ("KORVEL_CALLBACK_SECONDS");
    const double length = seconds != nullptr ? std::max (1.0, std::atof (seconds)) : 60.0;
    const double loadBefore = loadAverage();
    std::vector<double> times;
    for (auto _ : state)
    {
        Device device (engine, (int) (length * rate / block));
        juce::Thread::RealtimeOptions options;
        options.priority = 9;
        if (! device.startRealtimeThread (options))
            device.startThread();
        device.waitForThreadToExit (-1);
        times = device.times;
    }
    std::sort (times.begin(), times.end());
    double sum = 0.0;
    for (const double t : times)
        sum += t;
    const double budget = 1000.0 * block / rate;
    const double p99 = times[(size_t) ((double) (times.size() - 1) * 0.99)];
    const double mean = sum / (double) times.size();
    state.counters["mean_ms"] = mean;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = times.back();
    state.counters["mean_pct"] = 100.0 * mean / budget;
    state.counters["p99_pct"] = 100.0 * p99 / budget;
    state.counters["max_pct"] = 100.0 * times.back() / budget;
    state.counters["load"] = (loadBefore + loadAverage()) / 2.0;
    state.counters["nodes"] = (double) engine.map.nodes.size();
    state.counters["workers"] = engine.workerCount();
}
}

// The 96-cluster map at 0, 1, 3, 7 and the default workers; the capacity map at 7.
BENCHMARK (CallbackTime)
    ->ArgNames ({ "map", "workers" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 3, 7, -1 } })
    ->Args ({ 2, 7 })
    ->Iterations (1)
    ->Unit (benchmark::kSecond);
