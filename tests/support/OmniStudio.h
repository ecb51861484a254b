#pragma once
#include "engine/Sound.h"
#include "libraries/PatchSplice.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakeOmnisphere.h"
#include "support/GenerationRig.h"
#include <gtest/gtest.h>

// Shared by the Omnisphere patch and rotation tests: a Studio whose Omnisphere is the
// in-process fake, a VST3 folder of its own and a patch library the test writes.
namespace korvel::test
{
struct OmniStudio
{
    rig::TempFolder vst3 { "korvel-omni-vst3" };
    rig::Vst3FolderOverride vst3Path { vst3.folder };
    rig::TempFolder library { "korvel-omni-patches" };
    Studio studio;
    FakeOmnisphereFormat& plugins = FakeOmnisphereFormat::addTo (studio.pluginFormats);

    OmniStudio()
    {
        studio.random.setSeed (11);
        studio.omni.root = library.folder;
    }

    static fixture::Patch patch (const juce::String& category, const juce::String& name,
                                 const juce::String& subcategory = {})
    {
        fixture::Patch p;
        p.category = category;
        p.subcategory = subcategory;
        p.name = name;
        return p;
    }

    // One container per bank; write every bank before the first scan.
    void write (const juce::String& bank, std::vector<fixture::Patch> patches)
    {
        fixture::Container container;
        container.library = bank;
        container.patches = std::move (patches);
        ASSERT_TRUE (fixture::writeContainer (library.folder, container));
    }

    const OmniPatch& find (const juce::String& bank, const juce::String& name)
    {
        studio.omni.scan();
        for (const auto& p : studio.omni.patches)
            if (p.library == bank && p.name == name)
                return p;
        ADD_FAILURE() << "no patch " << name << " in " << bank;
        return studio.omni.patches.front();
    }

    // An Omnisphere node of the patch appended to the map, sounding or parked; its id.
    int add (const OmniPatch& patch, int cluster, int sleep = activityAlwaysOn, bool parked = false)
    {
        Node node = studio.newNode (9);
        if (parked)
            studio.makeOmnisphereNode (node, { patch.library, patch.category, {}, {} }, patch);
        else if (! studio.setOmnispherePatch (node, { patch.library, patch.category, {}, {} }, &patch))
            ADD_FAILURE() << studio.status;
        node.p.group = cluster;
        node.p.sleep = sleep;
        studio.map.nodes.push_back (node);
        return node.p.id;
    }

    int addNode (int kind, int cluster, int sleep = activityAlwaysOn)
    {
        Node node = studio.newNode (kind);
        node.p.group = cluster;
        node.p.sleep = sleep;
        studio.map.nodes.push_back (node);
        return node.p.id;
    }

    Node& node (int id) { return *studio.map.findNode (id); }

    static FakePlugin* instanceOf (const Node& n)
    {
        return n.sound != nullptr ? dynamic_cast<FakePlugin*> (n.sound->plugin.get()) : nullptr;
    }

    // The patch the node's instance reports; empty when it has none.
    static juce::String reportedPatch (const Node& n)
    {
        juce::MemoryBlock component;
        if (n.sound == nullptr || n.sound->plugin == nullptr || readVst3State (*n.sound->plugin, component) == nullptr)
            return {};
        return statePatchName (component);
    }

    int hostedCount() const
    {
        int count = 0;
        for (const auto& n : studio.map.nodes)
            count += n.sound != nullptr && n.sound->plugin != nullptr ? 1 : 0;
        return count;
    }
};
}
