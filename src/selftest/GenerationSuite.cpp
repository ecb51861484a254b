// The generation job end to end on a real Studio and the installed Omnisphere library: a new map,
// partial and full randomizing with undo and redo, locks and scopes, cancelling, clearing,
// sessions, a bass-only map with patch following and replacement, adding a cluster, a missing bank.
#include "selftest/Suites.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <map>
#include <memory>

namespace korvel
{
namespace
{
// Member order matters here: the job and the measures are built from *studio, and the measures
// also from the report, so both must be declared after them. Destruction runs in reverse, so the
// studio goes last.
struct GenerationRun
{
    juce::File report;
    std::unique_ptr<Studio> studio = std::make_unique<Studio>();
    std::unique_ptr<ClusterGenerator> job = std::make_unique<ClusterGenerator> (*studio);
    Measures measures { *studio, report };
    std::map<int, juce::String> names; // cluster -> its Omnisphere instrument after the first run
    Palette palette;

    explicit GenerationRun (const juce::File& file) : report (file) {}

    void line (const juce::String& text) const { reportLine (report, text); }
    bool generate (int mode) { return measures.generateAndLog (*job, palette, mode); }
    // The target count is read only after a successful run, so a failed run and a wrong number of
    // targets give the same false.
    bool generateTargeting (int mode, int targets) { return generate (mode) && job->count == targets; }
    bool saveAndOpen (const juce::File& session) { return studio->saveSession (session) && studio->loadSession (session); }
    int clusters() const { return (int) studio->clusterIds().size(); }
    int run();
};

// Each stage starts from the map, the undo history and the palette fields that the stage before it
// left, so the order is part of the test. The first failing check ends the run with its own code.
// PASS is written only at the end.
int GenerationRun::run()
{
    auto& s = *studio;
    const auto session = report.withFileExtension ("korvel");
    s.random.setSeed (883);
    s.engine.playing = true; // no device: the render checks call the engine themselves

    palette.count = 20;
    palette.mood = 1;
    palette.mask = 3; // Pads and Textures
    palette.amount = 50;
    palette.scope = 0;
    palette.colour = 0.32f;
    palette.ambience = 0.72f;
    palette.complexity = 0.56f;
    palette.rhythm = false;
    palette.bank = "Ambient Dreams";

    if (! generate (generateNewMap))
        return 71;

    // The bounds of one cluster times the number of clusters. At complexity 0.56, 4 * 0.3136 gives
    // 1 and 7 * 0.56 gives 4, so a cluster holds 7 to 12 nodes and the map 140 to 240.
    const float c = palette.complexity;
    const int fewest = palette.count * (nearest (4.0f * c * c) + 6), most = palette.count * (nearest (7.0f * c) + 8);
    const int nodes = (int) s.map.nodes.size();
    if (clusters() != 20 || nodes < fewest || nodes > most)
        return 72;

    for (const auto& node : s.map.nodes)
    {
        if (! isInstrument (node.p.kind))
            continue;
        // Keyed by cluster, so the size of 20 checked below proves that every cluster has an
        // instrument. These names stay the baseline for all the patch counts that follow.
        names[node.p.group] = displayName (node);
        line (node.category + " / " + displayName (node));
        if (! node.isOmnisphere() || (node.category != "Pads" && node.category != "Textures"))
            return 73;
    }

    // With rhythm off, no generator may have sustain mode 0, and the map may hold neither an
    // arpeggiator nor a note repeat.
    for (const auto& node : s.map.nodes)
        if ((isGenerator (node.p.kind) && node.p.sustainMode == 0) || node.p.kind == kindArpeggiator || node.p.kind == kindNoteRepeat)
            return 74;

    if (names.size() != 20 || ! measures.renderCheck())
        return 75;

    // Ten percent of 20 clusters must change exactly 2 patches. Undo must then bring the count
    // against the baseline to 0, and redo back to 2.
    palette.amount = 10;
    if (! generate (generateRandomize) || measures.countNewPatches (names) != 2)
        return 76;
    s.undoRedo (false);
    if (measures.countNewPatches (names) != 0)
        return 77;
    s.undoRedo (true);
    if (measures.countNewPatches (names) != 2)
        return 78;

    // Back to the baseline first, so that the full randomize is counted from the original 20
    // names.
    s.undoRedo (false);
    palette.amount = 100;
    palette.bank = {};
    palette.mood = 5;
    palette.rhythm = true;
    palette.mask = 4095;
    if (! generate (generateRandomize) || measures.countNewPatches (names) != 20 || ! measures.renderCheck())
        return 79;

    // After the full randomize the selection is the first instrument built: its cluster drops out.
    if (Node* selected = s.selectedNode())
        selected->p.locked = true;
    // With the selected node locked, scopes 2 and 3 must both target 19 of the 20 clusters, and a
    // run on the selection alone must fail. Once unlocked, the selection is exactly one target.
    palette.scope = 2;
    if (! generateTargeting (generateRandomize, 19))
        return 80;
    palette.scope = 3;
    if (! generateTargeting (generateRandomize, 19))
        return 81;
    palette.scope = 1;
    if (generate (generateSelected))
        return 82;
    if (Node* selected = s.selectedNode())
        selected->p.locked = false;
    if (! generateTargeting (generateSelected, 1))
        return 83;

    // One step leaves the job partly done, and cancelling it there must keep the live map at its
    // 20 clusters.
    job->start (palette, generateNewMap);
    job->step (false);
    job->cancel ("Cancelled / Live map unchanged");
    if (clusters() != 20)
        return 84;

    s.clearMap();
    if (s.selectedNode() != nullptr || ! s.map.links.empty())
        return 85;
    if (! saveAndOpen (session) || s.selectedNode() != nullptr || s.map.palette.amount != 100)
        return 86;
    // Two undo steps, because both the clearing and the opening of the empty session lie between
    // here and the map of 20 clusters.
    s.undoRedo (false);
    s.undoRedo (false);
    if (clusters() != 20)
        return 87;

    s.clearMap();
    palette.count = 1;
    palette.mood = 1;
    palette.rhythm = false;
    palette.mask = 4; // Bass
    if (! generate (generateNewMap) || clusters() != 1 || s.selectedNode() == nullptr
        || ! s.selectedNode()->isOmnisphere() || categoryGroupOf (s.selectedNode()->category) != 2)
        return 88;

    // The reference serves only until the patch is replaced, after which the node is looked up
    // again. Name and category are copied as strings so that they outlast the change.
    Node& bass = *s.selectedNode();
    const juce::String name = displayName (bass), category = bass.category;
    // A stale name is planted, so following the patch must both report success and restore the
    // real name.
    bass.sound->displayName = "Previous patch";
    if (! s.followOmniPatch (bass) || displayName (bass) != name)
        return 94;

    if (! s.anotherPatch (s.selectedId, false) || s.selectedNode() == nullptr
        || displayName (*s.selectedNode()) == name || s.selectedNode()->category != category)
        return 89;

    if (! generate (generateAddCluster) || clusters() != 2)
        return 90;
    if (! saveAndOpen (session) || s.map.palette.rhythm || s.map.palette.mask != 4 || clusters() != 2)
        return 91;
    // Stricter than the check on the first map: after the session is reopened, each generator must
    // have sustain mode 3, not merely something other than 0.
    for (const auto& node : s.map.nodes)
        if (isGenerator (node.p.kind) && node.p.sustainMode != 3)
            return 92;

    palette.bank = "Missing";
    const auto nodesBefore = s.map.nodes.size();
    if (generate (generateNewMap) || s.map.nodes.size() != nodesBefore)
        return 93;

    line ("PASS");
    return 0;
}
}

int runGenerationTest (const juce::File& report)
{
    // Each run starts its report afresh, so that an earlier PASS never stands above a new failure.
    startReport (report, "Generation test");
    GenerationRun run (report);
    return run.run();
}
}
