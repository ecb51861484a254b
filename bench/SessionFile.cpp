/*
 * Times saving, loading and pre-parse checking of a session filled to the node and link limits.
 * One temporary session, built on first use and shared by the benchmarks, holds the map, its
 * services and the file on disk. Its constructor writes that file, so loading and checking work
 * even when the save benchmark is filtered out. Building it happens before the timing loops and is
 * not measured.
 */
#include "map/SessionFile.h"
#include "engine/Sound.h"
#include "libraries/Markup.h"
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace korvel;

namespace
{
// A map at capacity (1664 nodes, 6144 links) whose Omnisphere nodes are parked with large
// saved states, plus the folders and services reading it needs.
struct CapacitySession
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("korvel-session-bench", "", false);
    juce::File omnisphere = root.getChildFile ("vst3/Omnisphere.vst3");
    juce::File sample = root.getChildFile ("rain.wav");
    juce::File file = root.getChildFile ("capacity.korvel");
    int nextId = 0;
    SessionServices services;
    LiveMap map;
    size_t stateBytes = 0;

    CapacitySession()
    {
        omnisphere.createDirectory();
        // The file stays empty; loadFile below records only its path, so audio decoding is not
        // part of the load time.
        sample.create();
        ::setenv ("KORVEL_VST3_PATH", omnisphere.getParentDirectory().getFullPathName().toRawUTF8(), 1);

        // The services point back into this object, so it must not be copied or moved; the
        // function-local static keeps it in place.
        services.nextId = &nextId;
        services.newNode = [this] (int kind)
        {
            Node node;
            node.sound = std::make_shared<Sound>();
            node.p.id = ++nextId;
            node.p.kind = kind;
            return node;
        };
        services.loadFile = [] (Node& node, const juce::File& f, bool, juce::String&)
        {
            node.sound->filePath = f.getFullPathName();
            return true;
        };
        services.layoutSlot = [] (int, int) { return juce::Point<float>(); };
        services.placeVoices = [] (LiveMap&, const std::vector<int>&) {};

        juce::Random random (5);
        for (int i = 0; i < maxNodes; ++i)
        {
            // Kind 13 is replaced by 9, so i = 9 and i = 13 both give a node with a plugin state.
            const int kind = i % kindCount == 13 ? 9 : i % kindCount;
            Node node = services.newNode (kind);
            // Eighteen consecutive nodes share a group: i = 17 gives 1, i = 18 gives 2.
            node.p.group = 1 + i / 18;
            node.p.x = random.nextFloat() * 4000.0f;
            node.p.gain = random.nextFloat();
            if (kind == 8)
            {
                node.sound->filePath = sample.getFullPathName();
                node.filter.active = true;
            }
            if (kind == 9)
            {
                juce::MemoryBlock state (256 * 1024);
                for (size_t b = 0; b < state.getSize(); ++b)
                    state[b] = (char) random.nextInt (256);
                stateBytes += state.getSize();
                node.sound->filePath = omnisphere.getFullPathName();
                node.sound->pluginState = std::move (state);
                node.bank = "Factory";
                node.sound->displayName = "Glass Choir";
            }
            map.nodes.push_back (node);
        }
        // Links each node to those 1 to 39 places on, wrapping at the end. The break leaves only
        // the port loop, so a pair gets at most one link per pass, on the first port that connect
        // accepts. The sole exit is a full list, so connect must accept enough pairs.
        for (int i = 0; (int) map.links.size() < maxLinks; i = (i + 1) % maxNodes)
            for (int d = 1; d < 40 && (int) map.links.size() < maxLinks; ++d)
                for (int port = 0; port < portCount; ++port)
                    if (map.connect (map.nodes[(size_t) i].p.id, map.nodes[(size_t) ((i + d) % maxNodes)].p.id, port, 0.5f))
                        break;
        writeSessionFile (*createSessionXml (map), file);
    }

    ~CapacitySession()
    {
        ::unsetenv ("KORVEL_VST3_PATH");
        root.deleteRecursively();
    }
};

CapacitySession& capacitySession()
{
    static CapacitySession session;
    return session;
}
}

static void SessionSaveAtCapacity (benchmark::State& state)
{
    auto& s = capacitySession();
    for (auto _ : state)
        benchmark::DoNotOptimize (writeSessionFile (*createSessionXml (s.map), s.file));
    // Megabytes of 1,000,000 bytes: one 262,144-byte state counts as about 0.26.
    state.counters["fileMB"] = (double) s.file.getSize() / 1.0e6;
    state.counters["stateMB"] = (double) s.stateBytes / 1.0e6;
}
BENCHMARK (SessionSaveAtCapacity)->Unit (benchmark::kMillisecond);

static void SessionLoadAtCapacity (benchmark::State& state)
{
    auto& s = capacitySession();
    for (auto _ : state)
    {
        // A load that drops nodes or links would time less work, so it is reported as an error.
        const auto read = readSessionFile (s.file, s.services);
        if (! read.ok || (int) read.map.nodes.size() != maxNodes || (int) read.map.links.size() != maxLinks)
            state.SkipWithError ("the capacity session did not load whole");
        benchmark::DoNotOptimize (read.map.nodes.data());
    }
}
BENCHMARK (SessionLoadAtCapacity)->Unit (benchmark::kMillisecond);

// What opening spends before any parsing: the UTF-8 check and the pass that checks the markup
// and counts nodes and links.
static void SessionCheckAtCapacity (benchmark::State& state)
{
    auto& s = capacitySession();
    juce::MemoryBlock bytes;
    s.file.loadFileAsData (bytes);
    // The view borrows from bytes, which therefore has to outlive the loop.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    for (auto _ : state)
    {
        if (! markup::isUtf8 (text) || sessionTextProblem (text).isNotEmpty())
            state.SkipWithError ("the capacity session did not pass");
    }
    state.counters["fileMB"] = (double) bytes.getSize() / 1.0e6;
}
BENCHMARK (SessionCheckAtCapacity)->Unit (benchmark::kMillisecond);
