// Omnisphere end to end on a Studio of its own: the Omnisphere scene, audio from the hosted
// instances, the lock on patch changes, a random patch change with its crossfade and unchanged
// cables, undo and redo of it, and a session save and reload.
#include "selftest/Suites.h"
#include "engine/Sound.h"
#include "map/Studio.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <memory>

namespace korvel
{
namespace
{
// Takes one patch through a locked attempt, a change, undo, redo and a session reload, and renders
// audio in between to prove the hosted instances still sound. The steps share one Studio, and each
// needs the state the one before left: the crossfade test needs the fresh change, and the saved
// session must hold the redone patch. Blocks must peak at least at this level; a broken block
// reports -1 and so fails the same test.
constexpr float heard = 0.005f;

int runOmni (Studio& s, const juce::File& folder, const juce::File& report)
{
    Measures measures (s, report);
    auto line = [&report] (const juce::String& text) { reportLine (report, text); };

    // The seed has to come before the scene, whose choices draw on it.
    s.random.setSeed (431);
    s.startScene (5, true);
    line (s.status);
    s.omni.scan();
    line (juce::String ((int) s.omni.patches.size()) + " presets, " + juce::String (s.omni.libraries.size()) + " banks");

    int instruments = 0;
    for (const auto& node : s.map.nodes)
    {
        if (! isInstrument (node.p.kind))
            continue;
        if (! node.isOmnisphere())
            return 51;
        ++instruments;
        line (node.bank + " / " + node.category + " / " + node.detail + " / " + displayName (node));
    }
    if (instruments != 6)
        return 52;

    s.engine.playing = true; // no device: the suite renders itself
    if (measures.renderPeak (380) < heard)
        return 53;

    // The id is kept because undo and loading can replace the nodes. The copy in before keeps the
    // old name and query for later comparison.
    const int k = s.selectedId;
    const Node* selected = s.map.findNode (k);
    if (selected == nullptr)
        return 54;
    const Node before = *selected;
    const auto links = s.map.links;

    s.map.findNode (k)->p.locked = true;
    // The same request is made twice, locked and then unlocked, so the lock alone explains the
    // refusal.
    if (s.loadPatch (k, before.query, nullptr, false, std::nullopt, 0))
        return 54;
    s.map.findNode (k)->p.locked = false;
    if (! s.loadPatch (k, before.query, nullptr, false, std::nullopt, 0))
    {
        line (s.status);
        return 55;
    }

    const Node* changed = s.map.findNode (k);
    const juce::String oldName = displayName (before);
    const juce::String newName = changed != nullptr ? displayName (*changed) : juce::String();
    line ("Changed to " + newName);
    // Reusing the old query means bank, category and detail must stay the same while the name
    // differs.
    if (changed == nullptr || newName == oldName || changed->bank != before.bank || changed->category != before.category
        || changed->detail != before.detail || s.map.links.size() != links.size())
        return 56;
    // Copied now, because the node behind changed may be gone after the undo and the reload.
    const PatchQuery changedQuery = changed->query;

    // With the link count already known to be equal, finding every old link shows that the cables
    // were left alone.
    for (const auto& link : links)
        if (s.map.findLink (link.from, link.to, link.port) < 0)
            return 57;

    // Read before any rendering, since blocks use the crossfade up. The condition below then
    // renders 200 blocks and looks at the remainder last; its order must stay.
    const bool crossfading = s.engine.crossfadeLeft > 0 && s.engine.crossfadeNode.p.id == k;
    if (! crossfading || measures.renderPeak (200) < heard || s.engine.crossfadeLeft != 0)
        return 58;

    s.undoRedo (false);
    if (const Node* undone = s.map.findNode (k); undone == nullptr || displayName (*undone) != oldName)
        return 59;
    s.undoRedo (true);
    if (const Node* redone = s.map.findNode (k); redone == nullptr || displayName (*redone) != newName)
        return 60;

    const auto session = folder.getChildFile ("OmniTest.korvel");
    if (! s.saveSession (session) || ! s.loadSession (session))
    {
        line (s.status);
        return 61;
    }

    // After the reload the patch is found as the first instrument of cluster 1, not by the earlier
    // id.
    const Node* first = nullptr;
    for (const auto& node : s.map.nodes)
        if (node.p.group == 1 && isInstrument (node.p.kind))
        {
            first = &node;
            break;
        }
    if (first == nullptr || displayName (*first) != newName || first->query.detailFilter != changedQuery.detailFilter)
        return 62;

    // Names alone do not prove that the plugin state came back, so the reloaded instances must be
    // heard too.
    if (measures.renderPeak (240) < heard)
        return 63;

    line ("PASS / VST3 audio, filters, lock, routing, crossfade, undo, redo, save and reload");
    return 0;
}
}

int runOmniTest (const juce::File& folder)
{
    const auto report = folder.getChildFile ("omni.txt");
    startReport (report, "Omnisphere integration test");
    auto studio = std::make_unique<Studio>();
    return runOmni (*studio, folder, report);
}
}
