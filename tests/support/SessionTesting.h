#pragma once
#include "engine/Sound.h"
#include "map/document/LiveMap.h"
#include "map/document/Positions.h"
#include "support/FakePlugin.h"
#include "support/HostileSessions.h"
#include <gtest/gtest.h>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Shared by the session tests: fixture nodes and states, random damage to a session text, and
// what any map that a reader hands out must satisfy.
namespace korvel::test
{
// Repeatable bytes for plug-in states.
inline juce::MemoryBlock randomBytes (int size, int seed)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);
    return block;
}

// A hosted instance with four parameters whose state is the block of bytes last given to it.
inline std::unique_ptr<FakePlugin> stateInstance (const juce::String& name, juce::MemoryBlock state = {})
{
    FakePlugin::Options options;
    options.name = name;
    options.parameters.assign (4, { "P" });
    options.opaqueState = true;
    auto instance = std::make_unique<FakePlugin> (options);
    instance->rawState = std::move (state);
    return instance;
}

// The bytes a state instance holds.
inline const juce::MemoryBlock& heldState (const juce::AudioPluginInstance& instance)
{
    return *dynamic_cast<const FakePlugin&> (instance).rawState;
}

// Makes the node a parked Omnisphere node of the plug-in file, with a patch, a reading, a
// modulated parameter and a saved state.
inline void parkOmnisphere (Node& n, const juce::File& plugin, juce::MemoryBlock state)
{
    n.p.kind = 9;
    n.sound->filePath = plugin.getFullPathName();
    n.sound->displayName = juce::String::fromUTF8 ("Glass Chœur · 2");
    n.sound->pluginState = std::move (state);
    n.bank = "Factory";
    n.category = "Choir";
    n.detail = "Airy";
    n.query = { "Fac", "Cho", "", "glass" };
    n.p.setReading ({ 57, -18.5f, -6.25f, 1500.0f });
    n.p.param = 12;
}

// One to four edits: a byte, a token of markup or a troublesome number, a cut, a truncation
// or a repeated piece of the text itself.
inline std::string mutateSession (const std::string& seed, juce::Random& random)
{
    static const char* const tokens[] = { "<", ">", "/>", "</Node>", "<Node id='5' kind='3'/>", "&", "&amp;", "&#60;",
                                          "\"", "'", "nan", "-inf", "1e309", "-1", "99999999999", "0x10", ".",
                                          "<!DOCTYPE x>", "<![CDATA[", "<!--", "-->", "<?", "?>", "<?p?>x", "\xc3", "\xff\xfe",
                                          "vst=\"9.A\"", " parked=\"1\"", "file=\"\"" };
    std::string text = seed;
    for (int edits = 1 + random.nextInt (4); --edits >= 0;)
    {
        const size_t at = (size_t) random.nextInt ((int) text.size());
        switch (random.nextInt (5))
        {
            case 0: text[at] = (char) random.nextInt (256); break;
            case 1: text.insert (at, tokens[random.nextInt ((int) std::size (tokens))]); break;
            case 2: text.erase (at, (size_t) random.nextInt (40)); break;
            case 3: text.resize (at); break;
            default: text.insert (at, text.substr ((size_t) random.nextInt ((int) text.size()), 60)); break;
        }
        if (text.empty())
            text.push_back ('<');
    }
    return text;
}

// What any map a reader hands out must satisfy.
inline void expectSoundMap (const LiveMap& m)
{
    ASSERT_LE ((int) m.nodes.size(), maxNodes);
    ASSERT_LE ((int) m.links.size(), maxLinks);
    std::set<int> ids;
    for (const auto& n : m.nodes)
    {
        EXPECT_TRUE (ids.insert (n.p.id).second);
        EXPECT_GE (n.p.id, 1);
        EXPECT_TRUE (n.p.kind >= 0 && n.p.kind < kindCount);
        EXPECT_LE (std::abs (n.p.x), maxPosition);
        EXPECT_LE (std::abs (n.p.y), maxPosition);
        EXPECT_TRUE (n.p.gain >= 0.0f && n.p.gain <= 1.0f);
        EXPECT_TRUE (std::isfinite (n.p.rms) && std::isfinite (n.p.centroid));
        EXPECT_TRUE (n.p.group >= 1 && n.p.group <= 10000);
        EXPECT_NE (n.sound, nullptr);
    }
    for (const auto& l : m.links)
    {
        const auto* from = m.findNode (l.from);
        ASSERT_NE (from, nullptr);
        const auto* to = m.findNode (l.to);
        ASSERT_TRUE (l.to == 0 || to != nullptr);
        EXPECT_TRUE (canConnect (from->p.kind, to != nullptr ? to->p.kind : -1, l.port));
        EXPECT_TRUE (std::isfinite (l.amount));
    }
}
}
