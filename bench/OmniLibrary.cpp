#include "libraries/OmniLibrary.h"
#include "libraries/PatchSplice.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// One generated library of 15000 patches for the whole run (the factory library's order).
struct LargeLibrary
{
    juce::File folder = fixture::freshFolder ("korvel-omni-bench");
    LargeLibrary() { fixture::writeLibrary (folder, 15000); }
    ~LargeLibrary() { folder.deleteRecursively(); }
};

// A map at capacity in the voice rotation: 96 clusters of one parked Omnisphere voice, one
// generator and further nodes, the voices and generators in "Voice rotation".
void fillRotation (Studio& studio)
{
    OmniPatch patch { "Ambient Dreams", "Pads", {}, "Cloud", 0, 1, 0.0f };
    for (int i = 0; i < maxNodes; ++i)
    {
        const int cluster = 1 + i % 96;
        Node node = studio.newNode (i < 96 ? 9 : (i < 192 ? 14 : 30));
        if (i < 96)
            studio.makeOmnisphereNode (node, {}, patch);
        node.p.group = cluster;
        node.p.sleep = i < 192 ? activityVoiceRotation : activityAlwaysOn;
        studio.map.nodes.push_back (node);
    }
    studio.updateOmniRotation();
}
}

// The one scan per program run: index heads plus one 16 KiB read per patch.
static void OmniScan15000Patches (benchmark::State& state)
{
    static LargeLibrary library;
    size_t found = 0;
    for (auto _ : state)
    {
        OmniLibrary omni;
        omni.root = library.folder;
        omni.scan();
        found = omni.patches.size();
    }
    state.counters["patches"] = (double) found;
}
BENCHMARK (OmniScan15000Patches)->Unit (benchmark::kMillisecond);

// A 4 MB synthesis element into a state with an 8 MB opaque tail.
static void OmniSplice4MBPatch (benchmark::State& state)
{
    const auto tail = juce::MemoryBlock ((size_t) 8 << 20, true);
    const auto component = fixture::componentState (fixture::synthEngine ("Init", 0.5f, 0.5f), tail);
    const auto element = fixture::synthEngine ("Large", 0.5f, 0.5f, 4000000 - 200);
    const ByteSpan engine (element.toRawUTF8(), element.getNumBytesAsUTF8());
    juce::MemoryBlock spliced;
    for (auto _ : state)
    {
        spliceSynthEngine (component, engine, spliced);
        benchmark::DoNotOptimize (spliced.getData());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) spliced.getSize());
}
BENCHMARK (OmniSplice4MBPatch)->Unit (benchmark::kMillisecond);

// Called for every patch during generation and drawing: known and unknown names.
static void OmniCategoryGroupOf (benchmark::State& state)
{
    const juce::StringArray names { "Pads", "Textures Soundscape", "Synth Mono", "ARP + BPM", "Kits Misc",
                                    "pads", "Bells and Vibes", "Human Voices" };
    int sum = 0;
    for (auto _ : state)
        for (auto& name : names)
            sum += categoryGroupOf (name);
    benchmark::DoNotOptimize (sum);
    state.SetItemsProcessed ((int64_t) state.iterations() * names.size());
}
BENCHMARK (OmniCategoryGroupOf);

// Part of every commit: the rotation list and every rotation node's awake flag.
static void OmniRotationUpdateAtCapacity (benchmark::State& state)
{
    Studio studio;
    fillRotation (studio);
    for (auto _ : state)
        studio.updateOmniRotation();
}
BENCHMARK (OmniRotationUpdateAtCapacity)->Unit (benchmark::kMicrosecond);

// The Live timer's step, 24 times a second, when nothing is due: both passes over the map.
static void OmniSchedulingStepWithNothingToDo (benchmark::State& state)
{
    Studio studio;
    fillRotation (studio);
    // The voices that should sound failed to wake a moment ago and wait their turn.
    for (const auto& node : studio.map.nodes)
        if (node.p.kind == 9)
            studio.rotationSchedule[node.p.id] = 1.0e9;
    for (auto _ : state)
        studio.scheduleOmniInstances (nullptr);
}
BENCHMARK (OmniSchedulingStepWithNothingToDo)->Unit (benchmark::kMicrosecond);
