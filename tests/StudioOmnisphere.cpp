/*
 * Drives the Omnisphere side of a Studio: loading a chosen or drawn patch into a node, replacing
 * or adding nodes in the map, moving to another patch and following a pick made in the editor. The
 * fixture writes two small banks, find picks a patch from them, and the tests compare the node's
 * fields, studio.status, the undo stack and plugins.created. Inside one test the first instance
 * created stays on as studio.omniTemplate, so the order of loads matters there. The last test
 * hosts a real VST3 plug-in and is skipped when that is not available.
 */
#include "support/OmniStudio.h"
#include <gtest/gtest.h>

#if __has_include("support/StandinPlugin.h")
#include "support/StandinPlugin.h"
// Tells the last test whether the helper header exists. Its real body compiles only then; without
// the header the test is still listed and reports itself as skipped.
#define KORVEL_HAS_STANDIN 1
#endif

using namespace korvel;
using korvel::test::FakePlugin;

namespace
{
struct StudioOmnisphereTest : ::testing::Test, test::OmniStudio
{
    StudioOmnisphereTest()
    {
        // Later tests depend on this spread. Cloud is in both banks, so its name alone does not
        // tell the bank, while Neon and Deep One are in one bank each. Bass Sounds and Percussive
        // Tonal hold a single patch in their bank, so a search for another one there finds
        // nothing.
        write ("Ambient Dreams", { patch ("Pads", "Cloud", "Pads Warm"), patch ("Pads", "Harbour", "Pads Warm"),
                                   patch ("Pads", "Slow Pulse"), patch ("Bass Sounds", "Deep One"),
                                   patch ("Kits Misc", "Crate"), patch ("Kits Misc", "Box") });
        write ("Retro Vibes", { patch ("Pads", "Neon"), patch ("Pads", "Cloud"), patch ("Percussive Tonal", "Tick") });
    }

    // The node as the model sees it: the fields a failed load must leave alone.
    static std::tuple<int, float, juce::String, juce::String, Sound*> identity (const Node& n)
    {
        // The sound is compared by address, so a node that was given a new sound differs from
        // before even when its bank and name are the same.
        return { n.p.kind, n.p.gain, n.bank, displayName (n), n.sound.get() };
    }
};
}

TEST_F (StudioOmnisphereTest, SetPatchPlaysItThroughAFreshConfirmedInstance)
{
    struct Case { const char* what; int kind; bool omnisphere; float gainBefore, gainAfter; int paramAfter; };
    // Only a change of kind resets the level. Kind 1 turns into 9 and takes gain 0.46 and param -1
    // in place of 0.7 and 1; a node that is 9 already keeps both values when its patch changes.
    const Case cases[] = {
        { "a Sub Bass becomes Omnisphere", 1, false, 0.7f, 0.46f, -1 },
        { "an Omnisphere node changes patch", 9, true, 0.7f, 0.7f, 1 },
    };
    const auto& neon = find ("Retro Vibes", "Neon");
    for (const auto& c : cases)
    {
        Node node = studio.newNode (c.kind);
        node.p.gain = c.gainBefore;
        node.p.param = 1;
        node.p.depth = 0.3f;
        // Set to the opposite of what is expected after the load, as is the reading on the next
        // line, so a field that the load forgets to clear shows up in the checks.
        node.p.autoPick = true;
        node.p.setReading ({ 57, -18.0f, -6.0f, 900.0f });
        if (c.omnisphere)
            studio.makeOmnisphereNode (node, {}, find ("Ambient Dreams", "Cloud"));
        // Taken after makeOmnisphereNode, so in the second case it is the sound made for Cloud.
        // Holding it keeps the old sound alive, so the new one cannot land at the same address and
        // look unchanged.
        const auto before = node.sound;

        // With a patch pointer nothing is drawn: Neon is loaded directly and the query is only
        // stored with the node. The two empty fields are category and detail.
        ASSERT_TRUE (studio.setOmnispherePatch (node, { "Retro Vibes", {}, {}, "ne" }, &neon)) << studio.status;
        EXPECT_EQ (node.p.kind, 9) << c.what;
        EXPECT_EQ (node.p.gain, c.gainAfter) << c.what;
        EXPECT_EQ (node.p.param, c.paramAfter) << c.what;
        EXPECT_FALSE (node.p.autoPick) << c.what;
        // The analysis and the key described the sound that was replaced, so neither may outlive
        // it.
        EXPECT_FALSE (node.hasOmniAnalysis()) << c.what;
        EXPECT_EQ (node.p.key, -1) << c.what;
        EXPECT_NE (node.sound, before) << c.what;
        EXPECT_EQ (std::make_tuple (node.bank, node.category, node.detail, displayName (node)),
                   std::make_tuple (juce::String ("Retro Vibes"), juce::String ("Pads"), juce::String(), juce::String ("Neon")));
        // The empty category filter takes the patch's category; the rest of the query stays.
        EXPECT_EQ (node.query.categoryFilter, "Pads");
        EXPECT_EQ (node.query.search, "ne");
        EXPECT_EQ (reportedPatch (node), "Neon") << c.what;
    }
    // The first hosted Omnisphere is kept for the whole run.
    ASSERT_EQ (plugins.created.size(), 2u);
    EXPECT_NE (studio.omniTemplate, nullptr);
    EXPECT_EQ (studio.omniTemplate->plugin.get(), plugins.created[0]);
}

TEST_F (StudioOmnisphereTest, RandomPatchDrawsOncePerCandidateThenSeedsTheFreshNode)
{
    // Two patches match "Pads" in "Ambient Dreams" besides the loaded Cloud: two draws,
    // then the fresh node's seed, in this order.
    Node node = studio.newNode (9);
    studio.makeOmnisphereNode (node, {}, find ("Ambient Dreams", "Cloud"));
    // Seeded only after the first patch is in place, so draws made while setting up the node do
    // not count.
    studio.random.setSeed (99);
    juce::Random expected (99);
    // The bound 7 has no influence on the comparison. Each nextInt call moves the generator one
    // step whatever its limit, so three calls leave it where two candidate draws and one seed draw
    // would.
    for (int i = 0; i < 3; ++i)
        expected.nextInt (7);
    // A null patch asks for a draw among the matches of the query. Cloud matches too but is loaded
    // already, which leaves Harbour and Slow Pulse.
    ASSERT_TRUE (studio.setOmnispherePatch (node, { "Ambient Dreams", "Pads", {}, {} }, nullptr)) << studio.status;
    EXPECT_NE (displayName (node), "Cloud");
    // Compares the next number of both generators. One draw more or fewer inside the load would
    // shift the sequence, and the same value out of a million would then be very unlikely.
    EXPECT_EQ (studio.random.nextInt (1000000), expected.nextInt (1000000));

    // The only match is the patch already loaded.
    Node lone = studio.newNode (9);
    studio.makeOmnisphereNode (lone, {}, find ("Retro Vibes", "Tick"));
    const auto kept = identity (lone);
    EXPECT_FALSE (studio.setOmnispherePatch (lone, { "Retro Vibes", "Percussive Tonal", {}, {} }, nullptr));
    EXPECT_EQ (studio.status, "No other matching Omnisphere patches");
    EXPECT_EQ (identity (lone), kept);
}

TEST_F (StudioOmnisphereTest, FailedLoadsLeaveTheNodeAsItWas)
{
    fixture::Patch broken = patch ("Pads", "Broken");
    // The nine characters are the start of a tag without its end. The patch must still be listed,
    // as find looks it up below; the failure comes when its bytes are read for loading.
    broken.raw = juce::MemoryBlock ("<AmberPar", 9);
    write ("Broken Bank", { broken });
    struct Case { const char* what; bool ignoresState; bool failCreation; const char* bank; const char* name; juce::String status; };
    const Case cases[] = {
        { "the instance keeps its patch", true, false, "Retro Vibes", "Neon",
          "Omnisphere did not confirm the requested patch" },
        { "the plug-in does not open", false, true, "Retro Vibes", "Neon",
          juce::String::fromUTF8 ("VST3 \xc2\xb7 The plug-in could not be opened") },
        { "unreadable patch bytes", false, false, "Broken Bank", "Broken", "Cannot read Omnisphere patch" },
    };
    for (const auto& c : cases)
    {
        // Both switches are written in every round, so a case does not inherit the failure of the
        // one before. The third case runs with both off and fails through its bytes alone.
        plugins.ignoreSetState = c.ignoresState;
        plugins.failCreation = c.failCreation;
        Node node = studio.newNode (1);
        const auto kept = identity (node);
        EXPECT_FALSE (studio.setOmnispherePatch (node, {}, &find (c.bank, c.name))) << c.what;
        EXPECT_EQ (studio.status, c.status) << c.what;
        EXPECT_EQ (identity (node), kept) << c.what;
        EXPECT_TRUE (node.bank.isEmpty()) << c.what;
    }
    // The run's first instance stays alive even though its patch was not confirmed.
    ASSERT_FALSE (plugins.created.empty());
    EXPECT_EQ (studio.omniTemplate->plugin.get(), plugins.created[0]);

    // Without any format that knows the plug-in.
    Studio bare;
    bare.omni.root = library.folder;
    Node node = bare.newNode (1);
    EXPECT_FALSE (bare.setOmnispherePatch (node, {}, nullptr));
    EXPECT_EQ (bare.status, juce::String::fromUTF8 ("Unrecognized VST3 \xc2\xb7 Omnisphere"));
    EXPECT_EQ (node.p.kind, 1);
}

TEST_F (StudioOmnisphereTest, LoadPatchRefusesLockedAndSamplerModulatedTargets)
{
    const int locked = addNode (0, 1);
    // Looked up by id again instead of keeping a reference, since adding nodes may move those
    // already in the map.
    node (locked).p.locked = true;
    const int modulated = addNode (9, 1);
    const int lfo = addNode (30, 1);
    studio.map.links.push_back ({ lfo, modulated, portScanPosition, 0.4f });
    const int effect = addNode (11, 1);
    // One target per reason: locked, modulated at its scan position, not an instrument, and an id
    // that no node has. All four get the same message.
    for (int id : { locked, modulated, effect, 999 })
    {
        // Cleared in each round, otherwise the message left by the previous id would satisfy the
        // check.
        studio.status = {};
        EXPECT_FALSE (studio.loadPatch (id, {}, &find ("Retro Vibes", "Neon"), false, std::nullopt, 0)) << id;
        EXPECT_EQ (studio.status, "Choose an unlocked instrument without sampler modulation") << id;
    }
    // The refusal has to come before anything is recorded or created: no undo step that changes
    // nothing, and no plug-in instance opened in vain.
    EXPECT_TRUE (studio.undoStack.empty());
    EXPECT_TRUE (plugins.created.empty());
}

TEST_F (StudioOmnisphereTest, LoadPatchReplacesOrAddsWithOneUndoPoint)
{
    const int pad = addNode (0, 3);
    const int other = addNode (1, 2);
    studio.selectedId = other;
    // Brings the nodes added by hand into the engine. It leaves no undo step, which is why the
    // stack holds exactly one after the load below.
    studio.commit ({});

    ASSERT_TRUE (studio.loadPatch (pad, { {}, "Pads", {}, {} }, &find ("Retro Vibes", "Neon"), true, std::nullopt, 0));
    EXPECT_EQ (studio.status, "Omnisphere / Retro Vibes / Neon");
    EXPECT_EQ (studio.undoStack.size(), 1u);
    EXPECT_EQ (studio.selectedId, other); // kept
    EXPECT_EQ (displayName (node (pad)), "Neon");
    EXPECT_EQ (node (pad).p.group, 3);
    // The engine works on its own copy of the map, and copies of a node share one sound. Equal
    // pointers here mean that the load was committed and not just made in studio.map.
    EXPECT_EQ (studio.engine.map.findNode (pad)->sound, node (pad).sound); // committed

    // Added next to the pad: in its cluster, wired by the instrument rules (with a chord
    // generator of its own, as the cluster has none).
    const auto nodes = studio.map.nodes.size();
    // Id 0 asks for a new node in place of a replacement, and the last argument names the node it
    // is put next to. Its group 3 is taken from there.
    ASSERT_TRUE (studio.loadPatch (0, {}, &find ("Ambient Dreams", "Deep One"), false, std::nullopt, pad));
    EXPECT_EQ (studio.map.nodes.size(), nodes + 2);
    EXPECT_EQ (studio.undoStack.size(), 2u);
    const Node& added = *studio.selectedNode();
    EXPECT_EQ (added.p.group, 3);
    EXPECT_EQ (added.bank, "Ambient Dreams");
    EXPECT_EQ (reportedPatch (added), "Deep One");
    // Target 0 is not a node id. The link shows that the added instrument was wired onward, and a
    // negative result would mean that no such link exists.
    EXPECT_GE (studio.map.findLink (added.p.id, 0, portAudio), 0);
}

TEST_F (StudioOmnisphereTest, AnotherPatchKeepsTheCategoryAndWidensTheQueryWhenItMust)
{
    const int id = add (find ("Ambient Dreams", "Cloud"), 1);
    // Only Cloud and Harbour have the detail "Pads Warm", and of these only Harbour contains
    // "arb". The first call therefore has one possible result.
    node (id).query = { "Ambient Dreams", "Pads", "Pads Warm", "arb" };
    // Slow Pulse counts as a rhythmic name and is refused while rhythm is off. With it on, the
    // second call below may land on it as well as on Cloud.
    studio.map.palette.rhythm = true;

    // First pass: the detail filter and search leave Harbour.
    ASSERT_TRUE (studio.anotherPatch (id, false)) << studio.status;
    EXPECT_EQ (displayName (node (id)), "Harbour");
    EXPECT_EQ (node (id).query.detailFilter, "Pads Warm");

    // Nothing else holds "Pads Warm" and "arb": the second pass drops both.
    ASSERT_TRUE (studio.anotherPatch (id, false)) << studio.status;
    EXPECT_EQ (node (id).category, "Pads");
    EXPECT_EQ (node (id).bank, "Ambient Dreams");
    EXPECT_TRUE (node (id).query.detailFilter.isEmpty());
    EXPECT_TRUE (node (id).query.search.isEmpty());
    EXPECT_TRUE (displayName (node (id)) == "Cloud" || displayName (node (id)) == "Slow Pulse");

    // A category of one patch has no other.
    const int bass = add (find ("Ambient Dreams", "Deep One"), 2);
    studio.status = {};
    EXPECT_FALSE (studio.anotherPatch (bass, false));
    EXPECT_EQ (studio.status, "No other matching patches in Bass Sounds");
    EXPECT_FALSE (studio.anotherPatch (addNode (0, 2), false)); // no Omnisphere node: silently
}

TEST_F (StudioOmnisphereTest, AnotherPatchFollowsThePalettesRhythmRules)
{
    // Each category holds exactly two patches, so from one of them there is a single candidate and
    // the random draw has a certain result.
    write ("Rhythm Bank", { patch ("Pads", "Still"), patch ("Pads", "Slow Pulse"), patch ("Kits Misc", "Crate"),
                            patch ("Kits Misc", "Box"), patch ("Percussive Tonal", "Tock"),
                            patch ("Percussive Tonal", "Tick") });
    struct Case { const char* what; bool rhythm, usePalette; int mask; const char* bank; const char* from, *to; };
    // A null "to" means that the call must fail. In the last case Retro Vibes does hold Pads, yet
    // nothing is found: the palette's bank narrows the node's own bank and does not replace it.
    const Case cases[] = {
        { "rhythm on offers a rhythmic name", true, false, 4095, "", "Still", "Slow Pulse" },
        { "rhythm off refuses it", false, false, 4095, "", "Still", nullptr },
        { "rhythm off refuses percussion", false, false, 4095, "", "Tock", nullptr },
        { "rhythm on offers percussion", true, false, 4095, "", "Tock", "Tick" },
        { "a category of no group passes", false, false, 4095, "", "Crate", "Box" },
        { "the flag brings the palette's mask", true, true, 2, "", "Still", nullptr },
        { "without the flag the mask is open", true, false, 2, "", "Still", "Slow Pulse" },
        { "the flag brings the palette's bank", true, true, 4095, "Retro Vibes", "Still", nullptr },
    };
    for (const auto& c : cases)
    {
        studio.map.nodes.clear();
        studio.map.palette.rhythm = c.rhythm;
        studio.map.palette.mask = c.mask;
        studio.map.palette.bank = c.bank;
        const int id = add (find ("Rhythm Bank", c.from), 1);
        // Copied before the call, because a successful call may change the node, and the failure
        // message is built from this name.
        const auto category = node (id).category;
        EXPECT_EQ (studio.anotherPatch (id, c.usePalette), c.to != nullptr) << c.what;
        if (c.to != nullptr)
        {
            EXPECT_EQ (displayName (node (id)), c.to) << c.what;
        }
        else
        {
            EXPECT_EQ (studio.status, "No other matching patches in " + category) << c.what;
        }
    }
}

TEST_F (StudioOmnisphereTest, FollowTakesOverAPatchPickedInTheEditor)
{
    const int id = add (find ("Ambient Dreams", "Harbour"), 1);
    auto& n = node (id);
    n.p.setReading ({ 57, -18.0f, -6.0f, 900.0f });
    auto* instance = instanceOf (n);
    ASSERT_NE (instance, nullptr);

    // The order counts. The third pick changes the node to Deep One, and only then is the fourth,
    // the same name again, nothing new to follow.
    struct Case { const char* picked; bool follows; };
    const Case cases[] = {
        { "Cloud", false },        // held by two banks
        { "Unknown Patch", false },
        { "Deep One", true },
        { "Deep One", false },     // already the display name
    };
    for (const auto& c : cases)
    {
        instance->setPatch (c.picked);
        // A marker text: a pick that is not followed must leave the user's last message in place.
        studio.status = "before";
        EXPECT_EQ (studio.followOmniPatch (n), c.follows) << c.picked;
        if (! c.follows)
        {
            EXPECT_EQ (studio.status, "before") << c.picked;
        }
    }
    EXPECT_EQ (displayName (n), "Deep One");
    EXPECT_EQ (std::make_tuple (n.bank, n.category, n.detail), std::make_tuple (juce::String ("Ambient Dreams"), juce::String ("Bass Sounds"), juce::String()));
    // The query moves along with the patch. Bank and category come from Deep One, while detail and
    // search are empty, so a later search starts from where the node is now.
    EXPECT_EQ (n.query, (PatchQuery { "Ambient Dreams", "Bass Sounds", {}, {} }));
    EXPECT_FALSE (n.hasOmniAnalysis());
    EXPECT_EQ (n.p.key, -1);

    // A name only in the state's opaque tail is no patch the instance reports.
    const auto impostor = fixture::synthEngine ("Neon", 0.5f, 0.5f);
    instance->componentState = fixture::componentState ("<Other/>", { impostor.toRawUTF8(), impostor.getNumBytesAsUTF8() });
    EXPECT_FALSE (studio.followOmniPatch (n));
    EXPECT_FALSE (studio.followOmniPatch (node (addNode (9, 1))));
}

// The real stand-in plug-in, hosted through VST3, on a generated library.
TEST (StudioOmnisphereStandin, LoadsConfirmsParksAndUnparksAPatch)
{
#ifdef KORVEL_HAS_STANDIN
    const test::StandinFolder standin;
    if (! standin.ready())
        GTEST_SKIP() << "the Omnisphere stand-in is not built";
    // Declared before the studio and so destroyed after it: the library is still on disk while the
    // studio shuts down.
    rig::TempFolder library ("korvel-omni-standin");
    ASSERT_EQ (fixture::writeLibrary (library.folder, 120), 120);

    Studio studio;
    studio.random.setSeed (5);
    studio.omni.root = library.folder;
    studio.omni.scan();
    ASSERT_EQ (studio.omni.patches.size(), 120u);
    // Refers into the list of patches, so the library must not be scanned again while this name is
    // in use.
    const OmniPatch& chosen = studio.omni.patches[17];

    Node node = studio.newNode (9);
    ASSERT_TRUE (studio.setOmnispherePatch (node, {}, &chosen)) << studio.status;
    EXPECT_EQ (test::OmniStudio::reportedPatch (node), chosen.name);
    node.p.group = 9;
    node.p.sleep = activityVoiceRotation;
    const int id = node.p.id;
    studio.map.nodes.push_back (node);
    // Eight clusters ahead of it in the ring, sounding through in-process instances.
    for (int cluster = 1; cluster <= 8; ++cluster)
    {
        Node other = studio.newNode (9);
        studio.makeOmnisphereNode (other, {}, studio.omni.patches[(size_t) cluster]);
        other.sound->plugin = std::make_unique<FakePlugin>();
        other.p.group = cluster;
        other.p.sleep = activityVoiceRotation;
        studio.map.nodes.push_back (other);
    }
    studio.commit ({});
    // Slots count from 0: clusters 1 to 8 take slots 0 to 7, which leaves slot 8 for cluster 9.
    ASSERT_EQ (studio.rotationSlot (9), 8);

    // Parking takes the plug-in away but leaves its state in the sound. Without that state the
    // node could not come back with the same patch.
    studio.scheduleOmniInstances (nullptr);
    const Node& parked = *studio.map.findNode (id);
    ASSERT_EQ (parked.sound->plugin, nullptr);
    EXPECT_FALSE (parked.sound->pluginState.isEmpty());

    // A node that is always on needs its instance whatever its slot, so the next scheduling has to
    // open the plug-in again from the saved state.
    studio.map.findNode (id)->p.sleep = activityAlwaysOn;
    studio.commit ({});
    studio.scheduleOmniInstances (nullptr);
    const Node& woken = *studio.map.findNode (id);
    ASSERT_NE (woken.sound->plugin, nullptr) << studio.status;
    // Asks for the patch of the reopened instance. The display name alone would not do, as it
    // could survive even if the state had not been restored.
    EXPECT_EQ (test::OmniStudio::reportedPatch (woken), chosen.name);
    EXPECT_EQ (displayName (woken), chosen.name);
#else
    GTEST_SKIP() << "the Omnisphere stand-in is not part of this build";
#endif
}
