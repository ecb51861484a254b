#include "engine/Sound.h"
#include "libraries/Probe.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/StandinPlugin.h"
#include <benchmark/benchmark.h>
#include <cstring>

using namespace korvel;

namespace
{
// The stand-in installed as Omnisphere and hosted here with a generated patch spliced in, for
// the whole run; its state is what the parent sends.
struct HostedPatch
{
    juce::ScopedJuceInitialiser_GUI juce;
    test::StandinFolder vst3;
    juce::File libraryFolder = fixture::freshFolder ("korvel-probe-bench");
    OmniLibrary library;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock state;

    HostedPatch()
    {
        fixture::Container container;
        container.library = "Ambient Dreams";
        fixture::Patch patch;
        patch.category = "Pads";
        patch.subcategory = "Pads Warm";
        patch.name = "Glass Dawn";
        container.patches = { patch };
        fixture::writeContainer (libraryFolder, container);
        library.root = libraryFolder;
        library.scan();
        instance = vst3.load();
        juce::String status;
        if (instance != nullptr && ! library.patches.empty())
            library.loadOmnispherePatch (*instance, library.patches[0], status);
        if (instance != nullptr)
            instance->getStateInformation (state);
    }
    ~HostedPatch() { libraryFolder.deleteRecursively(); }

    bool ready() const { return instance != nullptr && ! state.isEmpty(); }
};

// The run's hosted patch; null (and the benchmark skipped) when the stand-in is missing.
HostedPatch* hostedPatch (benchmark::State& state)
{
    static HostedPatch patch;
    if (patch.ready())
        return &patch;
    state.SkipWithError ("stand-in not built");
    return nullptr;
}
}

// One frame: reordering, ten butterfly stages and the 512 bin magnitudes.
static void ProbeTransform1024 (benchmark::State& state)
{
    SpectrumBlock block;
    juce::Random random (3);
    SpectrumBlock::Complex frame[SpectrumBlock::size];
    for (auto& value : frame)
        value = { random.nextFloat() - 0.5f, 0.0f };
    for (auto _ : state)
    {
        std::memcpy (block.frame, frame, sizeof (frame));
        block.transform();
        benchmark::DoNotOptimize (block.magnitudeSum);
    }
}
BENCHMARK (ProbeTransform1024)->Unit (benchmark::kMicrosecond);

// A request to a child that already serves the pipe: state over the pipe, 348 blocks of the
// stand-in at 48 kHz, the reply back. The first exchange (start and plug-in load) is outside.
static void ProbeRequestThroughTheStandin (benchmark::State& state)
{
    auto* hosted = hostedPatch (state);
    if (hosted == nullptr)
        return;
    auto& patch = *hosted;
    Probe probe;
    probe.executable = juce::File (KORVEL_EXECUTABLE);
    if (! probe.analyse (patch.state, 62, 88, 48000.0).valid())
    {
        state.SkipWithError ("no valid first reading");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (probe.analyse (patch.state, 62, 88, 48000.0));
    state.counters["unavailable"] = probe.unavailable ? 1.0 : 0.0;
}
BENCHMARK (ProbeRequestThroughTheStandin)->Unit (benchmark::kMillisecond)->Iterations (20);

// A patch measured before: the audition note, the cache key and the lookup.
static void ProbeMeasureCacheHit (benchmark::State& state)
{
    auto* hosted = hostedPatch (state);
    if (hosted == nullptr)
        return;
    auto& patch = *hosted;
    Studio studio;
    Node node = studio.newNode (9);
    node.sound->plugin = std::move (patch.instance);
    node.sound->displayName = "Glass Dawn";
    node.bank = "Ambient Dreams";
    node.category = "Pads";
    node.detail = "Pads Warm";
    studio.trimCache["Ambient Dreams|Pads|Pads Warm|Glass Dawn|62|88|48000"] = { 62, -18.0f, -5.0f, 900.0f };
    studio.probe.unavailable = true; // a miss would return at once, not measure
    bool hit = true;
    for (auto _ : state)
        hit = studio.measurePatch (node, studio.map, false) && hit;
    state.counters["hit"] = hit ? 1.0 : 0.0;
    patch.instance = std::move (node.sound->plugin);
}
BENCHMARK (ProbeMeasureCacheHit)->Unit (benchmark::kMicrosecond);
