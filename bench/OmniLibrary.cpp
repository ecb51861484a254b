#include "libraries/OmniLibrary.h"
#include "libraries/PatchSplice.h"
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
