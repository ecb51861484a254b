// TEMPORARY: stand-ins for functions that other areas provide, so that cluster generation and
// the starting scenes build and run before those areas are merged. Delete each definition when
// its real one arrives; nothing else refers to this file.
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "libraries/SampleLibrary.h"
#include "platform/Folders.h"
#include <algorithm>

namespace korvel
{
// Sample library: no random pick until sample loading lands.
bool Studio::loadRandomSample (Node&, bool)
{
    return false;
}

// Plug-in and audio loading: a plug-in file is hosted (an instrument as kind 9, anything else as
// kind 13) but not prepared; audio files never load.
bool Studio::loadFile (Node& node, const juce::File& file, bool asPlugin)
{
    if (node.sound == nullptr)
        node.sound = std::make_shared<Sound>();
    node.sound->filePath = file.getFullPathName();
    node.sound->displayName = file.getFileNameWithoutExtension().replace ("Ostrevale ", "");
    if (! asPlugin)
    {
        status = "Unsupported or unreadable audio file";
        return false;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    if (file.exists())
        pluginFormats.getFormat (0)->findAllTypesForFile (types, file.getFullPathName());
    if (types.isEmpty())
    {
        status = "Unrecognized VST3 · " + node.sound->displayName;
        return false;
    }
    juce::String error;
    auto instance = pluginFormats.createPluginInstance (*types[0], engine.sampleRate.load(), 256, error);
    if (instance == nullptr)
    {
        status = "VST3 · " + error;
        return false;
    }
    node.sound->plugin = std::move (instance);
    node.p.kind = types[0]->isInstrument ? 9 : 13;
    return true;
}

// Omnisphere patch choice without a plug-in: the node takes the patch's identity and a fresh
// Sound, drawing from the Studio's random generator exactly as the real loading does.
bool Studio::setOmnispherePatch (Node& node, const PatchQuery& query, const OmniPatch* patch)
{
    omni.scan();
    const bool wasOmnisphere = node.p.kind == 9 && node.bank.isNotEmpty();
    if (patch == nullptr)
    {
        const juce::String current = wasOmnisphere && node.sound != nullptr ? node.sound->displayName : juce::String();
        patch = drawPatch (omni.patches, random, [&] (const OmniPatch& p) -> int64_t
                           { return matchesQuery (p, query) && p.name != current ? 1 : 0; });
        if (patch == nullptr)
        {
            status = "No other matching Omnisphere patches";
            return false;
        }
    }
    Node fresh = newNode (9);
    if (omniTemplate == nullptr)
        omniTemplate = fresh.sound;
    if (! wasOmnisphere)
    {
        node.p.gain = std::min (node.p.gain, 0.46f);
        node.p.param = -1;
        node.p.depth = 0.0f;
    }
    node.p.setReading ({});
    node.p.kind = 9;
    node.p.autoPick = false;
    node.sound = fresh.sound;
    node.query = query;
    if (node.query.categoryFilter.isEmpty())
        node.query.categoryFilter = patch->category;
    node.bank = patch->library;
    node.category = patch->category;
    node.detail = patch->subcategory;
    node.sound->displayName = patch->name;
    return true;
}

void Studio::makeOmnisphereNode (Node& node, const PatchQuery& query, const OmniPatch& patch)
{
    node.p.setReading ({});
    node.sound = std::make_shared<Sound>();
    node.sound->filePath = folders::vst3Folder().getChildFile ("Omnisphere.vst3").getFullPathName();
    node.sound->displayName = patch.name;
    node.p.kind = 9;
    node.query = query;
    node.bank = patch.library;
    node.category = patch.category;
    node.detail = patch.subcategory;
}

// Autonomy: the cluster's place in the voice rotation, -1 outside it.
int Studio::rotationSlot (int cluster) const
{
    const auto found = std::lower_bound (rotationClusters.begin(), rotationClusters.end(), cluster);
    if (found == rotationClusters.end() || *found != cluster)
        return -1;
    const int n = (int) rotationClusters.size();
    const int i = (int) (found - rotationClusters.begin());
    return (n + i - rotationCounter % n) % n;
}
}
