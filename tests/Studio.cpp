/*
 * Checks how a Studio edits its node map: adding and removing nodes, wiring cables between them,
 * undo, selection, the capacity limits and the release of hosted plug-ins. Most tests go through
 * the fixture, where add() commits a node and returns its id, and link() and linksInto() then
 * inspect the cables that resulted. Ids count up from 1, and an instrument put into an empty map
 * brings a generator, so tests name the first pad 1 and its generator 2 without looking them up.
 * Id 0 is the master when it is the end of a cable and no anchor when it is passed to add(). Tests
 * that vary a setting per case build a separate Studio for it, so no ids or undo points carry
 * over.
 */
#include "map/Studio.h"
#include "engine/Sound.h"
#include "support/FakePlugin.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// GoogleTest builds a new fixture for each test, so the fixed ids the tests rely on hold whatever
// ran before.
struct StudioTest : ::testing::Test
{
    Studio studio;

    // A fixed seed makes whatever is drawn from studio.random repeat from run to run.
    StudioTest() { studio.random.setSeed (7); }

    // Adds a node of the kind through the user's path and returns its id.
    int add (int kind, int anchor = 0, bool keepSelection = false)
    {
        Node node = studio.newNode (kind);
        // newNode() has already given the id, so it can be read before the node is committed and
        // still finds it in the map afterwards.
        const int id = node.p.id;
        studio.addNode (node, keepSelection, std::nullopt, anchor);
        return id;
    }

    // Returns null when there is no such cable. The pointer goes into map.links, so it is good
    // only until the next edit; the tests look a cable up again after each change.
    const Link* link (int from, int to, int port) const
    {
        const int i = studio.map.findLink (from, to, port);
        return i >= 0 ? &studio.map.links[(size_t) i] : nullptr;
    }

    // Counts cables on every port together, so notes, audio and modulation all add to the number.
    // With 0 it counts the cables into the master.
    int linksInto (int to) const
    {
        int n = 0;
        for (const auto& l : studio.map.links)
            n += l.to == to ? 1 : 0;
        return n;
    }
};
}

TEST_F (StudioTest, IdsNeverRepeatAcrossRemoveAndUndo)
{
    const int first = add (0);
    EXPECT_EQ (first, 1);
    const int pad = first, chords = 2; // the pad brought its own generator
    ASSERT_NE (studio.map.findNode (chords), nullptr);
    // Add and remove are two undo points: the first undo brings the pad back, the second takes
    // away the pad and its generator together.
    studio.removeNode (pad);
    studio.undoRedo (false);
    studio.undoRedo (false);
    EXPECT_TRUE (studio.map.nodes.empty());
    // Undo must not turn the id counter back. Ids 1 and 2 are spent, so the reverb gets 3, and
    // since an effect brings no generator the next id is 4.
    const int next = add (11);
    EXPECT_EQ (next, 3);
    EXPECT_EQ (studio.newNode (14).p.id, 4);
}

TEST_F (StudioTest, InstrumentIntoEmptyMapBringsItsOwnChordProgression)
{
    for (bool rhythm : { true, false })
    {
        // A new Studio per pass, because the generator comes only when the map is empty.
        Studio fresh;
        fresh.map.palette.rhythm = rhythm;
        Node pad = fresh.newNode (0);
        fresh.addNode (pad, false, std::nullopt, 0);
        ASSERT_EQ (fresh.map.nodes.size(), 2u);
        // The generator is appended after the instrument that asked for it, hence index 1.
        const Node& generator = fresh.map.nodes[1];
        EXPECT_EQ (generator.p.kind, 14);
        EXPECT_EQ (generator.p.group, 1);
        // The switch works in reverse here: rhythm on gives sustainMode 0, rhythm off gives 1.
        EXPECT_EQ (generator.p.sustainMode, rhythm ? 0 : 1);
        ASSERT_EQ (fresh.map.links.size(), 2u);
        const int at = fresh.map.findLink (generator.p.id, pad.p.id, portNotes);
        ASSERT_GE (at, 0);
        EXPECT_EQ (fresh.map.links[(size_t) at].amount, 1.0f);
        EXPECT_GE (fresh.map.findLink (pad.p.id, 0, portAudio), 0);
        EXPECT_EQ (fresh.selectedId, pad.p.id);
        EXPECT_EQ (fresh.status, "Added / Synth Pad");
        // Both nodes and both cables form a single undo point, so one undo removes them all.
        EXPECT_EQ (fresh.undoStack.size(), 1u);
    }
}

TEST_F (StudioTest, InstrumentTakesItsNotesFromTheAnchorOrTheClusterGenerator)
{
    const int pad = add (0);
    const int chords = 2;
    const int bass = add (1, pad); // the cluster's generator feeds it
    EXPECT_NE (link (chords, bass, portNotes), nullptr);
    // Pad, generator and bass: a second instrument in the cluster brings no generator of its own.
    EXPECT_EQ (studio.map.nodes.size(), 3u);

    // The ostinato makes notes itself. As an anchor it wins over the cluster's generator, so the
    // bell must have no cable from the chords.
    const int ostinato = add (15, pad);
    const int bell = add (3, ostinato); // the anchor feeds it
    EXPECT_NE (link (ostinato, bell, portNotes), nullptr);
    EXPECT_EQ (link (chords, bell, portNotes), nullptr);
    EXPECT_NE (link (bell, 0, portAudio), nullptr);

    const int noise = add (5, pad); // plays no notes: only its master cable
    EXPECT_EQ (linksInto (noise), 0);
    EXPECT_NE (link (noise, 0, portAudio), nullptr);
}

TEST_F (StudioTest, EffectOnAnInstrumentTakesOverItsMasterCable)
{
    const int pad = add (0);
    const int reverb = add (11, pad);
    // The pad's direct cable has to go, or the dry sound would reach the master beside the reverb.
    // The path is now pad > reverb > master.
    EXPECT_EQ (link (pad, 0, portAudio), nullptr);
    ASSERT_NE (link (reverb, 0, portAudio), nullptr);
    ASSERT_NE (link (pad, reverb, portAudio), nullptr);
    EXPECT_EQ (link (pad, reverb, portAudio)->amount, 1.0f);
    EXPECT_EQ (linksInto (0), 1);

    // Inserted before another effect it takes that cable over and adds no master cable.
    const int drive = add (12, pad);
    // The path is now pad > drive > reverb > master, still with one cable into the master.
    EXPECT_NE (link (drive, reverb, portAudio), nullptr);
    EXPECT_EQ (link (drive, 0, portAudio), nullptr);
    EXPECT_EQ (linksInto (0), 1);

    // Without a sound anchor it listens to the cluster's first instrument.
    const int chords = 2;
    // The anchor is a generator, which has no sound to process. The cable from the pad gets 0.34
    // instead of the 1.0 of an inserted effect, and the delay reaches the master by its own cable.
    const int delay = add (10, chords);
    ASSERT_NE (link (pad, delay, portAudio), nullptr);
    EXPECT_EQ (link (pad, delay, portAudio)->amount, 0.34f);
    EXPECT_NE (link (delay, 0, portAudio), nullptr);
}

TEST_F (StudioTest, ModulatorsGeneratorsAndNoteEffectsWireByTheirAnchor)
{
    const int pad = add (0);
    const int chords = 2;
    const int filter = add (35, pad);
    // The anchor's kind decides the port a modulator lands on: the filter is driven at its cutoff,
    // while the pad below is driven at its timbre.
    const int lfo = add (30, filter);
    ASSERT_NE (link (lfo, filter, portCutoff), nullptr);
    EXPECT_EQ (link (lfo, filter, portCutoff)->amount, 0.32f);
    const int energy = add (33, pad);
    EXPECT_NE (link (energy, pad, portTimbre), nullptr);

    // A further generator joins the pad's existing notes at 0.68, below the 1.0 that the pad's own
    // generator gets.
    const int walk = add (17, pad);
    ASSERT_NE (link (walk, pad, portNotes), nullptr);
    EXPECT_EQ (link (walk, pad, portNotes)->amount, 0.68f);

    // After a generator: takes over its note cables.
    const int arp = add (22, chords);
    EXPECT_EQ (link (chords, pad, portNotes), nullptr);
    EXPECT_NE (link (arp, pad, portNotes), nullptr);
    EXPECT_NE (link (chords, arp, portNotes), nullptr);

    // Before an instrument: every note cable into it now ends at the effect.
    const int transpose = add (25, pad);
    // Two note cables ended at the pad, from the arp and from the walk. Both move to the
    // transpose, which then feeds the pad alone. The Energy's cable is on the timbre port and
    // stays where it is.
    EXPECT_NE (link (arp, transpose, portNotes), nullptr);
    EXPECT_NE (link (walk, transpose, portNotes), nullptr);
    EXPECT_NE (link (transpose, pad, portNotes), nullptr);
    EXPECT_EQ (linksInto (pad), 2); // the note effect and the Energy's Timbre
}

TEST_F (StudioTest, RemovingAnEffectBridgesItsChainAtTheProductOfTheAmounts)
{
    studio.map.palette.rhythm = true;
    const int pad = add (0);
    const int delay = add (10, pad);
    // Amounts along a chain multiply: 0.5 into the delay times 0.8 out of it must leave a bridge
    // of 0.4, so the level through the cable stays the same.
    studio.map.links[(size_t) studio.map.findLink (pad, delay, portAudio)].amount = 0.5f;
    studio.map.links[(size_t) studio.map.findLink (delay, 0, portAudio)].amount = 0.8f;
    studio.removeNode (delay);
    ASSERT_NE (link (pad, 0, portAudio), nullptr);
    EXPECT_FLOAT_EQ (link (pad, 0, portAudio)->amount, 0.4f);
    EXPECT_EQ (studio.status, "Removed / Stereo Delay");

    // A feedback cable around the removed effect leaves no cable from a node to itself.
    const int tape = add (12, pad);
    const int echo = add (10, tape);
    // The tape now both feeds the echo and is fed by it. Joining the echo's inputs to its outputs
    // would pair the tape with itself; that pair is dropped and the bridge to the master is kept.
    studio.map.connect (echo, tape, portAudio, 0.5f);
    studio.removeNode (echo);
    EXPECT_EQ (link (tape, tape, portAudio), nullptr);
    EXPECT_NE (link (tape, 0, portAudio), nullptr);
    studio.removeNode (tape);

    // A note effect bridges notes; a generator takes its cables with it.
    const int chords = 2;
    const int arp = add (22, chords);
    // 0.5 into the arp times the 1.0 of its cable to the pad gives the 0.5 expected after the
    // bridge.
    studio.map.links[(size_t) studio.map.findLink (chords, arp, portNotes)].amount = 0.5f;
    studio.removeNode (arp);
    ASSERT_NE (link (chords, pad, portNotes), nullptr);
    EXPECT_FLOAT_EQ (link (chords, pad, portNotes)->amount, 0.5f);
    studio.removeNode (chords);
    EXPECT_EQ (linksInto (pad), 0);
}

TEST_F (StudioTest, RemovingALockedOrMissingNodeChangesNothing)
{
    const int pad = add (0);
    // Locking writes to the map directly and makes no undo point, so the count taken next is the
    // one both refusals must leave unchanged.
    studio.map.findNode (pad)->p.locked = true;
    const size_t undo = studio.undoStack.size();
    studio.removeNode (pad);
    EXPECT_EQ (studio.status, "Node is locked");
    studio.removeNode (12345);
    EXPECT_EQ (studio.status, "Node no longer exists");
    EXPECT_EQ (studio.undoStack.size(), undo);
    EXPECT_EQ (studio.map.nodes.size(), 2u);
}

TEST_F (StudioTest, CableWithoutAPortChoosesOneByTheKinds)
{
    const int pad = add (0);
    const int chords = 2;
    const int bass = add (1, pad);
    const int reverb = add (11, pad);
    const int drums = add (21, pad);
    const int energy = add (33, pad);
    const int filter = add (35, pad);
    const int lfo = add (30, pad);
    // Adding the nodes has wired them already. Without this, several cases would meet an existing
    // cable and report it instead of choosing a port.
    studio.map.links.clear();

    // A port of -1 marks a refusal, which must leave the number of cables as it was.
    struct Case { int from, to; const char* status; int port; };
    // The order matters: the second pair of lfo and filter is refused only because the first has
    // just connected them. A pad cabled to another instrument acts as a modulator on its timbre,
    // since an instrument takes no audio.
    const Case cases[] = {
        { energy, drums, "Energy > Drum Pattern / Activity", portActivity },
        { energy, 0, "Incompatible ports", -1 },
        { pad, 0, "Synth Pad > Master / Audio", portAudio },
        { chords, bass, "Chord Progression > Sub Bass / Notes", portNotes },
        { pad, reverb, "Synth Pad > Reverb / Audio", portAudio },
        { pad, bass, "Synth Pad > Sub Bass / Timbre", portTimbre },
        { lfo, filter, "Sine LFO > Low-pass Filter / LP cutoff", portCutoff },
        { lfo, filter, "Already connected", -1 },
        { chords, 0, "Incompatible ports", -1 },
    };
    for (const auto& c : cases)
    {
        const size_t before = studio.map.links.size();
        studio.connect (c.from, c.to);
        EXPECT_EQ (studio.status, c.status);
        if (c.port < 0)
            EXPECT_EQ (studio.map.links.size(), before) << c.status;
        else
            EXPECT_NE (link (c.from, c.to, c.port), nullptr) << c.status;
    }
    // The starting amount depends on what the cable carries: 0.67 for audio into the master, 0.8
    // for notes and 0.4 for timbre.
    EXPECT_FLOAT_EQ (link (pad, 0, portAudio)->amount, 0.67f);
    EXPECT_FLOAT_EQ (link (chords, bass, portNotes)->amount, 0.8f);
    EXPECT_FLOAT_EQ (link (pad, bass, portTimbre)->amount, 0.4f);

    // A missing end is ignored without a word.
    studio.status = "kept";
    studio.connect (pad, 4242);
    EXPECT_EQ (studio.status, "kept");
}

TEST_F (StudioTest, CapacityRefusesAtTheLimits)
{
    struct Case { int nodes, links; bool addAllowed, cableAllowed; };
    // Adding needs room for two nodes and four cables, even though a reverb is a single node: it
    // is refused at maxNodes - 1 and at maxLinks - 3. A plain cable needs one free place, so it
    // still fits at maxLinks - 1 and fails at maxLinks.
    const Case cases[] = {
        { maxNodes - 3, 0, true, true },
        { maxNodes - 2, 0, true, true },
        { maxNodes - 1, 0, false, true },
        { 10, maxLinks - 4, true, true },
        { 10, maxLinks - 3, false, true },
        { 10, maxLinks - 1, false, true },
        { 10, maxLinks, false, false },
    };
    // A pad with its generator, then stand-ins up to the case's counts.
    auto make = [] (const Case& c)
    {
        auto full = std::make_unique<Studio>();
        full->map.palette.rhythm = true;
        full->addNode (full->newNode (0), false, juce::Point<float> (0.0f, 0.0f), 0);
        full->map.links.clear();
        // Starts at 2 because the pad and its generator are already there, so the map ends with
        // exactly c.nodes nodes.
        for (int i = 2; i < c.nodes; ++i)
        {
            Node n;
            n.p.id = ++full->nextId;
            n.p.kind = 30;
            full->map.nodes.push_back (n);
        }
        // These cables only fill the count. None of them joins chords and pad, so they cannot be
        // mistaken for the one under test.
        full->map.links.resize ((size_t) c.links, Link { 999999, 999998, 3, 0.5f });
        return full;
    };
    const int pad = 1, chords = 2;
    for (const auto& c : cases)
    {
        auto cable = make (c);
        cable->connect (chords, pad);
        EXPECT_EQ (cable->map.findLink (chords, pad, portNotes) >= 0, c.cableAllowed) << c.nodes << " " << c.links;
        EXPECT_EQ (cable->status == "Graph capacity reached", ! c.cableAllowed);
        // One undo point comes from setting up the pad; a second may appear only if the cable was
        // accepted.
        EXPECT_EQ (cable->undoStack.size(), c.cableAllowed ? 2u : 1u);

        // A second Studio at the same counts, as the cable just tried may have used up a place.
        auto node = make (c);
        const size_t nodes = node->map.nodes.size();
        node->addNode (node->newNode (11), false, std::nullopt, pad);
        EXPECT_EQ (node->map.nodes.size() > nodes, c.addAllowed) << c.nodes << " " << c.links;
        EXPECT_EQ (node->status == "Graph capacity reached", ! c.addAllowed);
        EXPECT_EQ (node->undoStack.size(), c.addAllowed ? 2u : 1u);
    }
}

TEST_F (StudioTest, SelectionStaysValidAfterEveryCommit)
{
    const int pad = add (0);
    // Passing true keeps the pad selected although a new node arrives.
    const int omni = add (9, pad, true);
    studio.map.findNode (omni)->bank = "Factory";
    EXPECT_EQ (studio.selectedId, pad);
    // The generator is now first in the map, so landing on omni shows that an Omnisphere node is
    // preferred to plain order.
    studio.removeNode (pad); // falls to the first Omnisphere node
    EXPECT_EQ (studio.selectedId, omni);
    studio.removeNode (omni); // then to the first node
    ASSERT_FALSE (studio.map.nodes.empty());
    EXPECT_EQ (studio.selectedId, studio.map.nodes.front().p.id);
    studio.clearMap();
    EXPECT_EQ (studio.selectedId, 0);
    // The selection was 0 while the map was empty. Undo has to choose a node again, not just bring
    // the nodes back.
    studio.undoRedo (false);
    EXPECT_NE (studio.selectedNode(), nullptr);
}

TEST_F (StudioTest, ClearMapResetsSceneAndMasterAndIsUndoable)
{
    studio.status = "before";
    // Clearing an empty map does nothing: the status stays and no undo point is made.
    studio.clearMap();
    EXPECT_EQ (studio.status, "before");
    EXPECT_TRUE (studio.undoStack.empty());

    add (0);
    // The master position and the scene are moved off their reset values, 0 and 5, so that the
    // reset can be seen.
    studio.map.mx = 300.0f;
    studio.map.scene = 2;
    studio.clearMap();
    EXPECT_TRUE (studio.map.nodes.empty());
    EXPECT_TRUE (studio.map.links.empty());
    EXPECT_EQ (studio.map.scene, 5);
    EXPECT_EQ (studio.map.mx, 0.0f);
    EXPECT_EQ (studio.status, "Map cleared   /   Ctrl + Z to undo");
    // The engine holds its own map, which must follow both the clear and the undo.
    EXPECT_TRUE (studio.engine.map.nodes.empty());
    studio.undoRedo (false);
    EXPECT_EQ (studio.map.nodes.size(), 2u);
    EXPECT_EQ (studio.engine.map.nodes.size(), 2u);
    EXPECT_EQ (studio.status, "Change undone");
}

TEST_F (StudioTest, CanTakePatchOnlyForFreeUnlockedTonalInstruments)
{
    const int sampler = add (8);
    const int lfo = add (30, sampler);
    struct Case { int kind; bool locked; int port; bool expected; };
    // A port of -1 means no cable. Noise, effects and generators play no pitched notes, so they
    // are turned down, as is a locked node. A cable to scan position or stretch also rules the
    // node out, while one to cutoff or timbre does not.
    const Case cases[] = {
        { 9, false, -1, true }, { 0, false, -1, true }, { 5, false, -1, false }, { 11, false, -1, false },
        { 14, false, -1, false }, { 9, true, -1, false }, { 8, false, portScanPosition, false },
        { 8, false, portStretch, false }, { 8, false, portCutoff, true }, { 8, false, portTimbre, true },
    };
    for (const auto& c : cases)
    {
        Node& node = *studio.map.findNode (sampler);
        // One node is rewritten for each case, and its cables are cleared, so nothing but the row
        // decides the answer.
        node.p.kind = c.kind;
        node.p.locked = c.locked;
        studio.map.links.clear();
        if (c.port >= 0)
            studio.map.links.push_back ({ lfo, sampler, c.port, 0.5f });
        EXPECT_EQ (studio.canTakePatch (node), c.expected) << c.kind << " " << c.port;
    }
}

TEST (StudioLifetime, ReleasesPreparedPluginsInOrderBeforeTheMembersGo)
{
    // Declared outside the block below, because the plug-ins write to it while the Studio is being
    // destroyed.
    std::vector<juce::String> log;
    auto hosted = [&log] (const char* name, bool prepared)
    {
        auto sound = std::make_shared<Sound>();
        sound->plugin = std::make_unique<test::FakePlugin> (name, &log);
        // A rate of 0 stands for a plug-in that was never prepared.
        sound->preparedRate = prepared ? 48000.0 : 0.0;
        return sound;
    };
    auto nodeWith = [] (std::shared_ptr<Sound> sound, int id)
    {
        Node node;
        node.p.id = id;
        node.p.kind = 9;
        node.sound = std::move (sound);
        return node;
    };
    {
        Studio studio;
        studio.map.nodes.push_back (nodeWith (hosted ("current", true), 1));
        studio.map.nodes.push_back (nodeWith (hosted ("idle", false), 2));
        studio.pushUndo();
        studio.engine.map.nodes.push_back (nodeWith (hosted ("engine", true), 3));
        // The engine shares this Sound with the map, so "current" can be reached twice and must
        // still be released once.
        studio.engine.map.nodes.push_back (studio.map.nodes.front());
        studio.undoStack.back().nodes.push_back (nodeWith (hosted ("undo", true), 4));
        studio.redoStack.push_back ({});
        studio.redoStack.back().nodes.push_back (nodeWith (hosted ("redo", true), 5));
        studio.storedMaps[2].nodes.push_back (nodeWith (hosted ("stored", true), 6));
        studio.omniTemplate = hosted ("template", true);
    }
    // The engine comes first, then the current map, the undo and redo stacks, the stored maps and
    // the template. "idle" is missing because it was never prepared.
    const std::vector<juce::String> expected { "engine", "current", "undo", "redo", "stored", "template" };
    EXPECT_EQ (log, expected);
}

TEST_F (StudioTest, AnOmnisphereBassGetsABassLineGeneratorAndOthersFollowTheRhythmSwitch)
{
    // A sustain of -1 means the row makes no claim about sustainMode; a preset of -1 is the value
    // expected when no bass preset is chosen.
    struct Case { const char* bank; const char* category; bool rhythm; int preset, sustain; };
    const Case cases[] = {
        { "Warm Tones", "Bass Sounds", false, 0, -1 },   // the bass preset, whatever the rhythm switch
        { "Warm Tones", "Pads", false, -1, 1 },          // rhythm off: sustained chords
        { "Warm Tones", "Pads", true, -1, 0 },
        { "", "Bass Sounds", false, -1, 1 },             // no patch: not an Omnisphere bass
    };
    for (auto& c : cases)
    {
        Studio fresh;
        fresh.random.setSeed (3);
        fresh.map.palette.rhythm = c.rhythm;
        Node voice = fresh.newNode (9);
        // Bank and category must be set before addNode(), which picks the generator from them.
        voice.bank = c.bank;
        voice.category = c.category;
        fresh.addNode (voice, false, std::nullopt, 0);
        const Node* generator = nullptr;
        // The generator is found by its kind, 14 to 21, since the bass row may bring another kind
        // than the chord progression.
        for (auto& n : fresh.map.nodes)
            if (n.p.kind >= 14 && n.p.kind <= 21)
                generator = &n;
        ASSERT_NE (generator, nullptr) << c.category;
        EXPECT_EQ (generator->p.notePreset, c.preset) << c.category << " " << c.rhythm;
        if (c.sustain >= 0)
        {
            EXPECT_EQ (generator->p.sustainMode, c.sustain) << c.category << " " << c.rhythm;
        }
    }
}
