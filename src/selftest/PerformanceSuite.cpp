// The live map at full size through the real view: context-menu placement and routing, the patch
// browser, the 30 note presets, a bass cluster with save and recall, a 96-cluster map with its
// cluster sizes and spacing, reflow with a lock and undo, recall of a parked patch, the voice
// rotation with parking and unparking, a dry-mix rebuild and a full rebuild with undo, each
// followed by audio checks.
#include "selftest/Suites.h"
#include "engine/EnergyArc.h"
#include "engine/NoteEvent.h"
#include "engine/NotePresets.h"
#include "engine/NoteStage.h"
#include "engine/Sound.h"
#include "interface/Live.h"
#include "interface/OmniBrowser.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <memory>
#include <vector>

namespace korvel
{
namespace
{
// The first map, and with it every check after it, repeats from run to run.
constexpr juce::int64 performanceSeed = 619;

// Context-menu commands.
constexpr int insertReverb = 111, insertStereoDelay = 110, editGenerator = 8, applyPreset = 200, clusterFromPreset = 400;

// False for a parked node too, which keeps its sound but has no plugin loaded.
bool holdsInstance (const Node& node)
{
    return node.sound != nullptr && node.sound->plugin != nullptr;
}

int liveOmnisphereInstances (const LiveMap& map)
{
    return (int) std::count_if (map.nodes.begin(), map.nodes.end(),
                                [] (const Node& node) { return node.isOmnisphere() && holdsInstance (node); });
}

// Entries of a menu's top level that can be chosen or open a submenu.
int itemCount (const juce::PopupMenu& menu)
{
    // The iterator does not enter submenus by default, so a submenu counts as one item.
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
            ++items;
    return items;
}

bool linked (const LiveMap& map, int from, int to, int port)
{
    // findLink gives an index, and 0 is a valid one, so a missing link shows as a negative number.
    return map.findLink (from, to, port) >= 0;
}

// One run over a Live view owned by the caller, which must outlive it. The parts are not
// independent: contextCommands sets a and g for the next two, and fullMap builds the 96 clusters
// that rotation and rebuilds work on.
struct PerformanceRun
{
    juce::File report;
    Live& live;
    Studio& studio;
    LiveMap& map;
    Measures measures;
    Palette palette;
    juce::Point<float> a;
    int e = 0, g = 0;
    juce::String n96; // cluster 96's patch before the reopened session unparks it

    PerformanceRun (const juce::File& file, Live& view)
        : report (file), live (view), studio (view.studio), map (view.studio.map),
          measures (view.studio, file, file.getParentDirectory())
    {
    }

    void line (const juce::String& text) const { reportLine (report, text); }
    Node* selected() { return studio.selectedNode(); }
    bool selectedIs (int kind) { return selected() != nullptr && selected()->p.kind == kind; }
    // The instrument of a cluster, or null.
    Node* instrumentOf (int cluster) { return map.findNode (studio.findInCluster (cluster, 2)); }
    void choose (int nodeId, juce::Point<float> at, int command) { live.contextMenuChosen (nodeId, at, {}, command); }
    // Runs the job to its end before returning, so callers can inspect the map at once.
    bool runJob (int mode)
    {
        live.job.start (palette, mode);
        return stepGenerationToEnd (live.job);
    }
    bool saveAndOpen()
    {
        // The session sits beside the report under the same name, and each call overwrites the
        // last one.
        const auto session = report.withFileExtension ("korvel");
        return studio.saveSession (session) && studio.loadSession (session);
    }

    int run();
    int contextCommands();
    int notePresetChecks();
    int bassCluster();
    int fullMap();
    int rotation();
    int rebuilds();
};

int PerformanceRun::run()
{
    // The order is part of the test, and a failing part ends the run, so later parts never work on
    // a map that was left half built.
    for (auto part : { &PerformanceRun::contextCommands, &PerformanceRun::notePresetChecks,
                        &PerformanceRun::bassCluster, &PerformanceRun::fullMap, &PerformanceRun::rotation,
                        &PerformanceRun::rebuilds })
        if (const int failed = (this->*part)())
            return failed;
    line ("Dry mix, full rebuild of 96 clusters and undo passed.");
    return 0;
}

int PerformanceRun::contextCommands()
{
    const Node* first = selected();
    if (first == nullptr || ! first->isOmnisphere())
        return 100;
    e = first->p.id;
    // An offset from the first patch, reused as the target of later insertions. Their positions
    // are compared exactly, so a command that snapped or shifted the point would fail.
    a = { first->p.x + 40.0f, first->p.y + 22.0f };

    // The generator that feeds the patch; 0 means none was found.
    g = studio.upstreamGenerator (e);
    if (g == 0 || itemCount (live.buildContextMenu (e, { first->p.x, first->p.y }, false)) < 8
        || itemCount (live.buildContextMenu (0, a, false)) < 8)
        return 101;

    // Node 0 stands for empty space. The reverb must land on the clicked point and still be fed by
    // the selected patch.
    choose (0, a, insertReverb);
    if (! selectedIs (kindReverb) || selected()->p.x != a.x || selected()->p.y != a.y
        || ! linked (map, e, studio.selectedId, portAudio))
        return 102;
    // Each insertion is undone before the next, so every command starts from the same map.
    studio.undoRedo (false);
    choose (e, {}, insertStereoDelay);
    if (! selectedIs (kindStereoDelay) || ! linked (map, e, studio.selectedId, portAudio))
        return 103;
    studio.undoRedo (false);
    choose (e, {}, editGenerator);
    if (studio.selectedId != g)
        return 104;

    {
        auto browser = std::make_unique<OmniBrowser> (studio, a, g);
        const Node* instrument = map.findNode (e);
        // A target of 0 means that the browser will add a node and not replace one.
        if (instrument == nullptr || browser->targetId != 0)
            return 130;
        const juce::String name = displayName (*instrument);
        int row = -1;
        // Looks for the patch already in the map by its name, stopping at the first match, so the
        // row to load is known to exist.
        for (size_t i = 0; i < browser->rows.size() && row < 0; ++i)
            if (browser->rows[i]->name == name)
                row = (int) i;
        if (row < 0)
            return 131;
        browser->list.selectRow (row);
        browser->loadSelected (true, false);
        const Node* added = selected();
        // The result must be a node of its own at the clicked point, wired to the generator given
        // to the browser. Changing the existing patch would be a failure.
        if (added == nullptr || added->p.id == e || ! added->isOmnisphere() || added->p.x != a.x || added->p.y != a.y
            || ! linked (map, g, added->p.id, portNotes))
            return 132;
    }
    studio.undoRedo (false);
    return 0;
}

int PerformanceRun::notePresetChecks()
{
    for (int j = 0; j < notePresetCount; ++j)
    {
        choose (g, {}, applyPreset + j);
        const Node* generator = map.findNode (g);
        if (generator == nullptr || studio.selectedId != g || ! isGenerator (generator->p.kind)
            || generator->p.notePreset != j)
            return 105;

        // The generator on its own, step by step as the engine runs it.
        auto state = std::make_unique<VoiceState>();
        // A fresh voice state and arc for each preset, so no held note or position leaks from the
        // preset before.
        EnergyArc arc;
        arc.update (map);
        int emitted = 0;
        for (int step = 0; step < 256; ++step)
        {
            arc.step = step;
            // A step is a quarter of a beat, which lasts 15 / bpm seconds: 0.125 s at 120 bpm. The
            // 256 steps cover 64 beats, so sparse presets get time to play.
            arc.beats = step * 0.25;
            arc.seconds = step * 15.0 / map.bpm;
            NoteStage::step (*state, generator->p, map, arc, true);
            const auto& out = state->outgoing;
            // A mono generator may send at most one note in a step.
            if (generator->p.mono && out.count > 1)
                return 106;
            // The events must carry the generator's mono flag, and preset 0 must not go below note
            // 36.
            for (int k = 0; k < out.count; ++k)
                if ((out.events[k].mono != 0) != generator->p.mono || (j == 0 && out.events[k].note < 36))
                    return 107;
            emitted += out.count;
        }
        if (emitted == 0)
        {
            line ("No output / " + juce::String (notePresets[j].name));
            return 108;
        }
    }
    line ("All 30 presets emitted notes. Context placement, routing and upstream selection passed.");
    return 0;
}

int PerformanceRun::bassCluster()
{
    // The node ids in e and g are of no use after this; the point in a is still needed.
    live.clearMap();
    choose (0, a, clusterFromPreset + 0);
    // The menu command only starts a generation job, so it has to be stepped to its end before the
    // selection can be judged.
    const bool built = stepGenerationToEnd (live.job);
    const Node* bass = selected();
    if (! built || bass == nullptr || ! bass->isOmnisphere() || bass->p.x != a.x || bass->p.y != a.y
        || categoryGroupOf (bass->category) != 2)
        return 109;

    // The preset is a property of the whole chain, so the generator feeding the bass is checked as
    // well: octave 1, mono and preset 0.
    const Node* generator = map.findNode (studio.upstreamGenerator (bass->p.id));
    if (generator == nullptr || generator->p.octave != 1 || ! generator->p.mono || generator->p.notePreset != 0)
        return 110;

    live.selectNode (generator->p.id);
    live.fitView (0);
    if (! measures.saveImagePng (live.createComponentSnapshot (live.getLocalBounds(), true, 1.0f), "Bass") || ! saveAndOpen())
        return 111;

    // Looked up by its place in the cluster, where index 0 holds the generator and index 2 the
    // instrument.
    const Node* recalled = map.findNode (studio.findInCluster (1, 0));
    if (recalled == nullptr || recalled->p.notePreset != 0 || ! recalled->p.mono || recalled->p.octave != 1)
        return 112;
    line ("Long mono bass and save/recall passed.");
    return 0;
}

int PerformanceRun::fullMap()
{
    map.binaural = true;
    palette.count = 96;
    palette.mood = 1;
    palette.mask = 3;
    palette.amount = 50;
    palette.scope = 0;
    palette.colour = 0.32f;
    palette.ambience = 0.86f;
    palette.complexity = 1.0f;
    palette.rhythm = false;
    palette.bank = {};
    if (! runJob (generateNewMap))
    {
        line (studio.status);
        return 113;
    }

    // 96 clusters must get by with eight loaded instances, six of them awake as checked below and
    // two kept ready. The other patches are parked.
    if (! measures.checkClusterSizes (map, palette) || studio.clusterIds().size() != 96 || liveOmnisphereInstances (map) != 8)
        return 114;
    // At this high ambience the effects must be strong and dark: activity no lower than 0.43 and
    // tone no higher than 0.45.
    for (const auto& node : map.nodes)
        if (isEffect (node.p.kind) && (node.p.activity < 0.43f || node.p.tone > 0.45f))
            return 115;
    if (std::count_if (map.nodes.begin(), map.nodes.end(),
                       [] (const Node& node) { return node.isOmnisphere() && node.p.rotationAwake; })
        != 6)
        return 116;

    // Locking one node must hold its whole cluster in place. The copy is taken after the lock is
    // set, so it matches the map that reflow starts from.
    map.nodes.front().p.locked = true;
    const int lockedCluster = map.nodes.front().p.group;
    const auto before = map.nodes;
    live.reflow();
    if (! measures.checkClusterSizes (map, palette))
        return 133;
    if (map.nodes.size() != before.size())
        return 134;
    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& was = before[i];
        const auto& is = map.nodes[i];
        // Reflow may change positions outside the locked cluster and nothing else here: ids, their
        // order and the sounds must stay the same.
        if (is.p.id != was.p.id || is.sound != was.sound
            || (was.p.group == lockedCluster && (is.p.x != was.p.x || is.p.y != was.p.y)))
            return 134;
    }
    studio.undoRedo (false);
    if (map.nodes.size() != before.size())
        return 135;
    for (size_t i = 0; i < before.size(); ++i)
        if (map.nodes[i].p.x != before[i].p.x || map.nodes[i].p.y != before[i].p.y)
            return 135;
    return 0;
}

int PerformanceRun::rotation()
{
    // Clears the lock that fullMap set, so it does not limit the later rebuilds.
    map.nodes.front().p.locked = false;
    line ("Reflow preserved locks, sounds and undo.");
    line ("96 clusters / " + juce::String ((int) map.nodes.size()) + " nodes / " + juce::String ((int) map.links.size())
          + " cables / 6 active / 2 preloaded.");
    const Node* last = instrumentOf (96);
    // Kept before the session is reopened. It is compared after the reload, and again in rebuilds
    // after the undo.
    n96 = last != nullptr ? displayName (*last) : juce::String();
    if (! saveAndOpen())
    {
        line (studio.status);
        return 117;
    }

    const auto& recalled = map.palette;
    // The ambience is compared with a tolerance, while count and complexity must match exactly.
    if (liveOmnisphereInstances (map) != 8 || recalled.complexity != 1.0f || recalled.count != 96
        || std::abs (recalled.ambience - 0.86f) > 0.001f)
        return 118;

    Node* parked = instrumentOf (96);
    // The order carries the test: the patch must know its name without an instance, then unparking
    // must succeed, and only then may the instance exist. This makes nine loaded instances for a
    // while.
    if (parked == nullptr || displayName (*parked) != n96 || holdsInstance (*parked) || ! studio.unparkOmnisphere (*parked)
        || ! holdsInstance (*parked))
        return 119;

    studio.commit ({});
    line ("96-cluster session recalled. Activated parked patch / " + n96);
    studio.engine.playing = true; // no device: the suite renders itself
    if (! measures.peakCheck (450))
        return 120;

    auto awake = [this] (int cluster)
    {
        const Node* node = instrumentOf (cluster);
        return node != nullptr && node->p.rotationAwake;
    };
    // Setting the time to zero makes the rotation due at once, without waiting for song time. One
    // step must wake cluster 7 and put cluster 1 to sleep, so the six awake move on by one.
    studio.nextRotation = 0.0;
    studio.scheduleOmniInstances (nullptr);
    if (studio.rotationCounter != 1 || ! awake (7) || awake (1))
        return 121;
    if (! measures.peakCheck (550))
        return 122;

    // Further calls give the scheduler room to park and load. The count must fall back to eight,
    // with cluster 1 parked and cluster 9 loaded.
    for (int i = 0; i < 5; ++i)
        studio.scheduleOmniInstances (nullptr);
    const Node* first = instrumentOf (1);
    const Node* ninth = instrumentOf (9);
    if (liveOmnisphereInstances (map) != 8 || first == nullptr || holdsInstance (*first) || ninth == nullptr
        || ! holdsInstance (*ninth))
        return 123;

    // Parking must have saved the plugin's state, since unparking depends on it to bring the patch
    // back. The pointer itself was tested for null just above.
    Node* retired = instrumentOf (1);
    if (retired->sound == nullptr || retired->sound->pluginState.isEmpty() || ! studio.unparkOmnisphere (*retired))
        return 124;
    line ("Rotation, retirement, VST state restoration and audio passed.");
    return 0;
}

int PerformanceRun::rebuilds()
{
    palette.scope = 3;
    palette.amount = 100;
    palette.ambience = 0.0f;
    if (! runJob (generateRandomize))
        return 125;
    // Zero ambience must switch the delays and reverbs off completely, so the comparison with 0 is
    // exact.
    for (const auto& node : map.nodes)
        if ((node.p.kind == kindStereoDelay || node.p.kind == kindReverb) && node.p.activity != 0.0f)
            return 126;

    palette.scope = 0;
    palette.amount = 100;
    palette.ambience = 0.72f;
    // The rebuild must keep all 96 clusters and again stay at eight loaded instances.
    if (! runJob (generateRandomize) || live.job.count != 96 || ! measures.checkClusterSizes (map, palette)
        || liveOmnisphereInstances (map) != 8)
        return 127;
    if (! measures.peakCheck (350))
        return 128;

    // One undo takes back the full rebuild, so cluster 96 must show the patch noted in rotation.
    // This also shows that the dry mix before it left that patch alone.
    studio.undoRedo (false);
    const Node* restored = instrumentOf (96);
    if (restored == nullptr || displayName (*restored) != n96)
        return 129;
    return 0;
}
}

int runPerformanceTest (const juce::File& report)
{
    // The header starts the report afresh, so an earlier run's PASS never sits above a failure.
    startReport (report, "Performance checks / Korvel 0.9");
    auto live = std::make_unique<Live> (false, performanceSeed);
    // The view needs a real size before the run, because fitView and the saved picture work from
    // its bounds.
    live->setSize (1500, 930);
    PerformanceRun run (report, *live);
    return run.run();
}
}
