#pragma once
#include "engine/Sound.h"
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakeOmnisphere.h"
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

// Shared by the generation and scene tests: a generated Omnisphere library, a seeded Studio
// with its generation job, and a digest of a map's structure.
namespace korvel::rig
{
// A folder that goes with its owner.
struct TempFolder
{
    juce::File folder;
    explicit TempFolder (const juce::String& prefix) : folder (fixture::freshFolder (prefix)) {}
    ~TempFolder() { folder.deleteRecursively(); }
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;
};

// The standard fixture library over all twelve category groups, written once per run.
inline const juce::File& standardLibrary()
{
    static const TempFolder library ("korvel-generation-library");
    static const int written = fixture::writeLibrary (library.folder, 720);
    juce::ignoreUnused (written);
    return library.folder;
}

// Points the VST3 folder somewhere for the lifetime of the object.
struct Vst3FolderOverride
{
    const char* const name = "KORVEL_VST3_PATH";
    const juce::String previous = folders::environment (name);

    explicit Vst3FolderOverride (const juce::File& folder)
    {
        ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
    }
    ~Vst3FolderOverride()
    {
        if (previous.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, previous.toRawUTF8(), 1);
    }
};

struct GenerationRig
{
    Studio studio;
    ClusterGenerator job { studio };

    explicit GenerationRig (juce::int64 seed = 4711, const juce::File& library = standardLibrary())
    {
        studio.random.setSeed (seed);
        studio.omni.root = library;
        test::FakeOmnisphereFormat::addTo (studio.pluginFormats); // hosts the Omnisphere voices
        studio.probe.unavailable = true; // measuring patches is the probe's own test
    }

    // Runs the job to its end without fading, as the start-up map and the self-tests do.
    bool run (const Palette& palette, int mode)
    {
        job.start (palette, mode);
        while (job.busy)
            job.step (false);
        return job.succeeded;
    }
};

inline Palette paletteOf (int count, float complexity = 0.56f, bool rhythm = true, int mask = 4095)
{
    Palette palette;
    palette.count = count;
    palette.complexity = complexity;
    palette.rhythm = rhythm;
    palette.mask = mask;
    return palette;
}

inline int roundHalfEven (float x)
{
    return (int) std::lrint (x);
}

// Everything that makes two maps the same map: settings, nodes with their fields and patches,
// and cables, floats by their bits.
inline std::string digest (const LiveMap& map)
{
    juce::String text;
    auto bits = [&text] (float value) { text << juce::String::toHexString ((int) std::bit_cast<uint32_t> (value)) << ' '; };
    text << map.bpm << ' ' << map.root << ' ' << map.mode << ' ' << map.seed << ' ' << map.scene << ' ';
    bits (map.density);
    bits (map.motion);
    bits (map.space);
    for (const auto& node : map.nodes)
    {
        const auto& p = node.p;
        text << '\n' << p.id << ' ' << p.kind << ' ' << p.group << ' ' << p.sleep << ' ' << p.seed << ' ';
        for (float value : { p.x, p.y, p.gain, p.pan, p.tone, p.cutoff, p.activity, p.period, p.division, p.threshold })
            bits (value);
        text << node.bank << '|' << node.category << '|' << node.detail << '|' << displayName (node);
    }
    for (const auto& link : map.links)
    {
        text << '\n' << link.from << '>' << link.to << ':' << link.port << ' ';
        bits (link.amount);
    }
    return text.toStdString();
}

inline int clusterCount (const LiveMap& map)
{
    std::vector<int> seen;
    for (const auto& node : map.nodes)
        if (std::find (seen.begin(), seen.end(), node.p.group) == seen.end())
            seen.push_back (node.p.group);
    return (int) seen.size();
}
}
