/*
 * Opens the live view's popup menus without a screen and answers them with item ids, checking what
 * each menu lists, what it ticks or greys, and what a choice does to the map, the status line and
 * the undo depth. The rig records every shown menu with a done callback, so a test reads the
 * entries as flat paths such as "F#/F# major" and then calls done with an id, as a user's click
 * would. An answer can come after the map, the plugin or the view has changed, so late and stale
 * answers are tested too.
 */
#include "support/FakePlugin.h"
#include "support/LiveRig.h"
#include "engine/Sound.h"

using namespace korvel;
using namespace korvel::test;

namespace
{
// The chain in cluster 1 and a Synth Pad in cluster 2.
struct MenuMap : ChainMap
{
    int pad = 0;

    // Leaves pluck selected, because the node menus act on the selection, and two clusters
    // present, so that menus naming "the other cluster" have one to name.
    MenuMap()
    {
        pad = add (0, 2, 0.0f, 300.0f);
        studio().commit ({});
        select (pluck);
        // A value far from the 42.0 that the autonomy case expects, so that case can tell that
        // choosing an item rewrote it.
        studio().nextAutonomy = 1000.0;
    }

    // Opens the Area's menu; the captured menu, or null when none showed.
    ShownMenu* open (int action, int index = 0)
    {
        // Whether a menu showed is judged by the list of captured menus growing. Looking at the
        // last entry alone would return an earlier menu when this call shows none.
        const auto shown = menus.size();
        live->openMenu ({ action, { 300.0f, 20.0f, 60.0f, 30.0f }, index });
        return menus.size() > shown ? &menus.back() : nullptr;
    }

    // Opens the Area's menu and answers it with an item.
    void choose (int action, int item)
    {
        // ASSERT_NE returns from this helper only, not from the test that called it, so a missing
        // menu is recorded as a failure and the caller carries on.
        auto* shown = open (action);
        ASSERT_NE (shown, nullptr) << action;
        shown->done (item);
    }
};

// Joins the rig to the fixture so that tests use its members directly. MenuMap stays usable by
// itself, which lets the table tests build a fresh map for each case.
struct MenuTest : ::testing::Test, MenuMap
{
};

// The paths of the ticked entries in menu order. A submenu that carries a tick counts as an entry
// of its own, so one choice can yield two texts.
juce::StringArray ticked (const std::vector<MenuEntry>& entries)
{
    juce::StringArray texts;
    for (const auto& e : entries)
        if (e.ticked)
            texts.add (e.path);
    return texts;
}

// A plugin whose parameter list mixes wanted and unwanted entries. Each of the first `discrete`
// parameters is followed by a switch: with (60, 5) the list runs Param 1, Switch 1, Param 2,
// Switch 2, Param 3, so Param 3 sits at index 4. Two more that a menu must leave out close the
// list, making 67 in all.
std::unique_ptr<FakePlugin> pluginWith (int continuous, int discrete = 0)
{
    FakePlugin::Options options;
    options.parameters.clear();
    for (int i = 0; i < continuous; ++i)
    {
        options.parameters.push_back ({ "Param " + juce::String (i + 1), 0.25f });
        if (i < discrete)
            options.parameters.push_back ({ "Switch " + juce::String (i + 1), 0.0f, true });
    }
    options.parameters.push_back ({ "", 0.5f });                     // no name
    options.parameters.push_back ({ "Hidden", 0.5f, false, false }); // not automatable
    return std::make_unique<FakePlugin> (options);
}
}

TEST_F (MenuTest, TempoListsFiftyToOneHundredFiftyAndTicksOnlyAListedTempo)
{
    const auto entries = entriesOf (open (actionTempo)->menu);
    // 50 to 150 in steps of 5 makes 21 entries, and each id is the tempo itself. The starting 88
    // is not a multiple of 5, so no entry can be ticked for it.
    ASSERT_EQ (entries.size(), 21u);
    EXPECT_EQ (entries.front().path, "50 BPM");
    EXPECT_EQ (entries.back().id, 150);
    EXPECT_TRUE (ticked (entries).isEmpty()); // 88
    // Written straight into the map, past the undo history, so the depth of 1 checked at the end
    // belongs to the menu choice alone.
    map().bpm = 90;
    EXPECT_EQ (ticked (entriesOf (open (actionTempo)->menu)), juce::StringArray ("90 BPM"));
    menus.back().done (120);
    EXPECT_EQ (map().bpm, 120);
    EXPECT_EQ (studio().status, "Settings updated");
    EXPECT_EQ (undoDepth(), 1);
}

// Finds each item by its path and answers with the id the menu gave it, so a mismatch between
// building a menu and decoding its answer shows up here without the ids being written down.
TEST_F (MenuTest, ChoicesRoundTripThroughTheirIds)
{
    struct Case
    {
        const char* name;
        int action;
        juce::String path; // the item chosen
        std::function<bool (MenuMap&)> holds;
        // A null pointer means the status is not checked, whereas an empty string demands an empty
        // status.
        const char* status;
    };
    // Roots count semitones from C, so F# is 6. The map starts with four nodes, hence five after
    // adding one, and with clusters 1 and 2, hence 3 for a new cluster. For the merge only equal
    // groups are required, so either cluster number may survive.
    const Case cases[] = {
        { "key", actionKey, "F#/F# major", [] (MenuMap& t) { return t.map().root == 6 && t.map().mode == 2; }, "Settings updated" },
        { "octave down two", actionNodeOctave, "-2 octaves", [] (MenuMap& t) { return t.node (t.pluck).p.octave == -2; },
          "Settings updated" },
        { "octave original", actionNodeOctave, "Original", [] (MenuMap& t) { return t.node (t.pluck).p.octave == 0; },
          "Settings updated" },
        { "octave up two", actionNodeOctave, "+2 octaves", [] (MenuMap& t) { return t.node (t.pluck).p.octave == 2; },
          "Settings updated" },
        { "global octave", actionGlobalOctave, "-1 octave", [] (MenuMap& t) { return t.map().globalOctave == -1; },
          "Global octave   /   -1" },
        { "binaural", actionOutputMode, "Binaural  /  Headphones", [] (MenuMap& t) { return t.map().binaural; },
          "MIT KEMAR   /   Use headphones" },
        { "stereo", actionOutputMode, "Stereo", [] (MenuMap& t) { return ! t.map().binaural; }, "Stereo output" },
        { "stage mapping", actionOutputMode, "Map unlocked voices to constellation", [] (MenuMap&) { return true; },
          "Stage mapped   /   Top is front, bottom is behind" },
        { "surprise amount", actionSurpriseSettings, "Surprise me   /   25%",
          [] (MenuMap& t) { return t.map().palette.amount == 25; }, "Surprise me / Everything / 25%" },
        { "surprise scope", actionSurpriseSettings, "Timbre only", [] (MenuMap& t) { return t.map().palette.scope == 4; },
          "Surprise me / Timbre only / 50%" },
        { "autonomy", actionAutonomy, "Manual",
          [] (MenuMap& t) { return t.map().autonomy == 0 && t.studio().nextAutonomy == 42.0; }, "Settings updated" },
        { "activation", actionActivation, "Periodic", [] (MenuMap& t) { return t.node (t.pluck).p.sleep == 4; },
          "Settings updated" },
        { "dialog mood", actionDialogMood, "Retro 80s", [] (MenuMap& t) { return t.live->dialogPalette.mood == 3; }, "" },
        { "add a node", actionAddNode, "Note FX/Arpeggiator  /  Broken chords",
          [] (MenuMap& t) { return t.map().nodes.back().p.kind == 22 && t.map().nodes.size() == 5; }, nullptr },
        { "move the node to a new cluster", actionClusterInspector, "Move node to/Move to new cluster",
          [] (MenuMap& t) { return t.node (t.pluck).p.group == 3; }, nullptr },
        { "merge with the other cluster", actionClusterInspector, "Merge with/" + clusterName (2),
          [] (MenuMap& t) { return t.node (t.pad).p.group == t.node (t.pluck).p.group; }, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new map for each case keeps one choice from leaking into the next, for example an
        // octave set two cases earlier.
        MenuMap t;
        auto* shown = t.open (c.action);
        ASSERT_NE (shown, nullptr);
        // The flag has to hold from showing the menu until its answer arrives, and the answer has
        // to clear it.
        EXPECT_TRUE (t.live->menuOpen);
        const auto entries = entriesOf (shown->menu);
        const auto entry = findEntry (entries, c.path);
        ASSERT_TRUE (entry.has_value()) << c.path;
        EXPECT_TRUE (entry->enabled);
        shown->done (entry->id);
        EXPECT_FALSE (t.live->menuOpen);
        EXPECT_TRUE (c.holds (t));
        if (c.status != nullptr)
        {
            EXPECT_EQ (t.studio().status, juce::String (c.status));
        }
    }
}

// Sets the values in the map directly and reads the ticks back, the reverse direction of the round
// trip above. Autonomy and activation are not set, so their ticks show the state the rig starts
// with.
TEST_F (MenuTest, TicksShowTheCurrentChoices)
{
    node (pluck).p.octave = 1;
    map().globalOctave = -2;
    map().root = 9;
    map().mode = 3;
    map().palette.amount = 75;
    map().palette.scope = 2;
    EXPECT_EQ (ticked (entriesOf (open (actionNodeOctave)->menu)), juce::StringArray ("+1 octave"));
    EXPECT_EQ (ticked (entriesOf (open (actionGlobalOctave)->menu)), juce::StringArray ("-2 octaves"));
    // Root 9 is A. Both the submenu for the root and the scale inside it are ticked, so the choice
    // can be followed from the top level.
    EXPECT_EQ (ticked (entriesOf (open (actionKey)->menu)), juce::StringArray ({ "A", "A/A pentatonic" }));
    EXPECT_EQ (ticked (entriesOf (open (actionSurpriseSettings)->menu)),
               juce::StringArray ({ "Surprise me   /   75%", "Notes + rhythm" }));
    EXPECT_EQ (ticked (entriesOf (open (actionAutonomy)->menu)), juce::StringArray ("Full autonomy"));
    EXPECT_EQ (ticked (entriesOf (open (actionActivation)->menu)), juce::StringArray ("Always on"));
}

TEST_F (MenuTest, SurpriseOffersTheSelectedClusterOnlyWithASelection)
{
    EXPECT_TRUE (findEntry (entriesOf (open (actionSurpriseSettings)->menu), "Randomize selected cluster")->enabled);
    // Id 0 clears the selection. The item stays in the menu, greyed, so findEntry still finds it
    // and can be dereferenced.
    select (0);
    EXPECT_FALSE (findEntry (entriesOf (open (actionSurpriseSettings)->menu), "Randomize selected cluster")->enabled);
}

TEST_F (MenuTest, BinauralNeedsASupportedSampleRate)
{
    // 22050 and 192000 Hz are still accepted while 16000 and 384000 Hz are refused, so the limits
    // lie between those pairs.
    for (const auto& [rate, enabled] : { std::pair { 48000.0, true }, { 22050.0, true }, { 192000.0, true },
                                         { 16000.0, false }, { 384000.0, false } })
    {
        // Changed on the engine without a new commit: the menu has to look at the rate each time
        // it opens.
        engine().sampleRate = rate;
        EXPECT_EQ (findEntry (entriesOf (open (actionOutputMode)->menu), "Binaural  /  Headphones")->enabled, enabled) << rate;
    }
}

TEST_F (MenuTest, ConnectionMenusOfferTheMasterAndEveryClustersPorts)
{
    const auto entries = entriesOf (open (actionConnect)->menu);
    const auto master = findEntry (entries, "Master");
    ASSERT_TRUE (master.has_value());
    EXPECT_TRUE (master->enabled);
    EXPECT_TRUE (findEntry (entries, clusterName (1) + "/Stereo Delay  #" + juce::String (delay) + "/Audio").has_value());
    EXPECT_TRUE (findEntry (entries, clusterName (2) + "/Synth Pad  #" + juce::String (pad) + "/Timbre").has_value());
    // The existing cable shows ticked and cannot be chosen again.
    const auto existing = findEntry (entries, clusterName (1) + "/Stereo Delay  #" + juce::String (delay) + "/Audio");
    EXPECT_TRUE (existing->ticked);
    EXPECT_FALSE (existing->enabled);

    menus.back().done (master->id);
    // Node 0 is the master as a cable's target. findLink gives an index, so 0 is a valid hit and
    // only a negative result means there is no cable.
    EXPECT_GE (map().findLink (pluck, 0, portAudio), 0);
    // The cable just made now exists, so the same item comes back greyed when the menu is opened
    // again.
    EXPECT_FALSE (findEntry (entriesOf (open (actionConnect)->menu), "Master")->enabled);

    // A generator has no master item.
    select (ostinato);
    EXPECT_FALSE (findEntry (entriesOf (open (actionNewOutput)->menu), "Master").has_value());
}

TEST_F (MenuTest, APortMenuWithNothingLeftToChooseSaysIncompatibleConnection)
{
    // The port menu takes its source from the area where the drag began, here the ostinato, and
    // its target from the index handed to open, here the delay.
    live->pressedArea = { actionPortDrag, {}, ostinato };
    ASSERT_NE (open (actionPortChoice, delay), nullptr); // a generator reaches an effect on modulation ports
    // JUCE reports a menu closed without a choice as 0, so this makes no cable and leaves the
    // ports open for the loop below.
    menus.back().done (0);
    for (int port = 0; port < portCount; ++port)
        if (canConnect (15, 10, port))
            map().connect (ostinato, delay, port, 0.5f);
    // Every item would be an existing cable, shown greyed: the menu is not shown at all.
    EXPECT_EQ (open (actionPortChoice, delay), nullptr);
    EXPECT_EQ (studio().status, "Incompatible connection");
    EXPECT_FALSE (live->menuOpen);
}

// Sixty continuous parameters fill two groups of 28 and leave 4 for "More parameters". The
// switches, the unnamed parameter and the one that cannot be automated take no place in the
// groups, or that rest would be larger.
TEST_F (MenuTest, PluginParametersComeInGroupsOfTwentyEight)
{
    node (pluck).sound->plugin = pluginWith (60, 5);
    const auto top = topTexts (open (actionPluginParameter)->menu);
    // The en dash in the group names is not ASCII, so the text has to go through fromUTF8; a plain
    // juce::String literal is meant for ASCII only.
    EXPECT_EQ (top, strings ({ "Disable LFO", juce::String::fromUTF8 ("1 \xe2\x80\x93 28"),
                                         juce::String::fromUTF8 ("29 \xe2\x80\x93 56"), "More parameters" }));
    const auto entries = entriesOf (menus.back().menu);
    EXPECT_EQ (findEntry (entries, "Disable LFO")->ticked, true);
    int more = 0;
    for (const auto& e : entries)
        more += e.path.startsWith ("More parameters/") ? 1 : 0;
    EXPECT_EQ (more, 4);
    EXPECT_FALSE (findEntry (entries, "Switch 1").has_value());
    // Choosing a parameter aims the LFO at it, from its present value.
    const auto chosen = findEntry (entries, juce::String::fromUTF8 ("1 \xe2\x80\x93 28/Param 3"));
    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (chosen->id, 2 + 4); // its position among all parameters (two switches before it) plus 2
    menus.back().done (chosen->id);
    EXPECT_EQ (node (pluck).p.param, 4);
    // The centre is the 0.25 that pluginWith gives every continuous parameter, so the LFO swings
    // around where the parameter already stood.
    EXPECT_EQ (node (pluck).p.centre, 0.25f);
    EXPECT_EQ (node (pluck).p.depth, 0.1f);

    node (pluck).sound->plugin = pluginWith (10);
    EXPECT_EQ (topTexts (open (actionPluginParameter)->menu).size(), 1 + 1 + 10); // flat after a separator
    // A parameter that went away while the menu was open changes nothing.
    node (pluck).sound->plugin = pluginWith (2);
    // The menu was built for ten parameters and its last one has index 9, id 11. The plugin now in
    // place has four, indices 0 to 3, so the answer points past the end and must not even leave an
    // undo step.
    const int depth = undoDepth();
    menus.back().done (9 + 2);
    EXPECT_EQ (undoDepth(), depth);
}

TEST_F (MenuTest, AlwaysOnForAnOmnisphereVoiceWakesItsRotatingGenerators)
{
    // Item ids count from 1 and the stored activation from 0, hence mode - 1 below. Item 1 wakes
    // the generator that shares the voice's cluster; item 2 leaves it rotating.
    for (const auto& [mode, generatorSleep] : { std::pair { 1, activityAlwaysOn }, { 2, activityVoiceRotation } })
    {
        MenuMap t;
        const int voice = t.add (9, 1);
        t.node (voice).bank = "Fixture Pads";
        t.node (t.ostinato).p.sleep = activityVoiceRotation;
        // A second rotating generator, in cluster 2. It keeps its setting in both cases, which
        // shows that the waking stops at the voice's own cluster.
        const int other = t.add (15, 2);
        t.node (other).p.sleep = activityVoiceRotation;
        t.select (voice);
        t.choose (actionActivation, mode);
        EXPECT_EQ (t.node (voice).p.sleep, mode - 1);
        EXPECT_EQ (t.node (t.ostinato).p.sleep, generatorSleep) << mode;
        EXPECT_EQ (t.node (other).p.sleep, activityVoiceRotation);
    }
}

TEST_F (MenuTest, ClusterMenuNamesTheOtherClusters)
{
    const auto entries = entriesOf (open (actionClusterHeader)->menu);
    EXPECT_EQ (topTexts (menus.back().menu),
               strings ({ "Add Omnisphere cluster", "Randomize this cluster", "Fit " + clusterName (1),
                                    "Sleep cluster", "Wake cluster", "Link to", "Merge with", "Move node to", "-",
                                    "Remove cluster" }));
    // The three submenus name the same cluster with ids 20000 apart, so the single number in an
    // answer tells both what to do and with which cluster.
    EXPECT_EQ (findEntry (entries, "Link to/" + clusterName (2))->id, 102);
    EXPECT_EQ (findEntry (entries, "Merge with/" + clusterName (2))->id, 20102);
    EXPECT_EQ (findEntry (entries, "Move node to/" + clusterName (2))->id, 40102);
    EXPECT_FALSE (findEntry (entries, "Link to/" + clusterName (1)).has_value());
}

TEST_F (MenuTest, AResultForARemovedNodeOrAGoneViewIsIgnored)
{
    auto* octave = open (actionNodeOctave);
    // Copied out of the captured menu so that it can be called after the node has gone.
    auto octaveDone = octave->done;
    studio().removeNode (pluck);
    // Read after the removal, since removing a node may add an undo step of its own. Only the late
    // answer is measured.
    const int depth = undoDepth();
    octaveDone (5);
    EXPECT_EQ (undoDepth(), depth);
    EXPECT_FALSE (live->menuOpen);

    // Tempo needs no node.
    open (actionTempo)->done (100);
    EXPECT_EQ (map().bpm, 100);

    // Both callbacks are copied while the view is alive and called after it is destroyed, so they
    // must notice by themselves that it has gone.
    auto tempoDone = open (actionTempo)->done;
    live->context ({ 100.0f, 200.0f, 2.0f, 2.0f }, 0, false);
    auto contextDone = menus.back().done;
    live.reset();
    tempoDone (60);   // nothing to act on: no crash
    contextDone (3);
}

TEST_F (MenuTest, AFreeOrMenulessCodeShowsNothing)
{
    // The flag is checked as well as the missing menu, because a flag left set would make the view
    // believe that a menu is still open.
    for (const int action : { 21, 47, 51, 100 })
    {
        EXPECT_EQ (open (action), nullptr) << action;
        EXPECT_FALSE (live->menuOpen);
    }
}

TEST_F (MenuTest, AddNodeMenuOffersEveryKindButTheHostedEffectWithItsRole)
{
    const auto entries = entriesOf (open (actionAddNode)->menu);
    EXPECT_EQ (topTexts (menus.back().menu),
               juce::StringArray ({ "Omnisphere instrument...", "-", "Generator", "Note FX", "Effect", "Modulator" }));
    EXPECT_EQ (findEntry (entries, "Effect/Reverb  /  Reverb")->id, 12);
    EXPECT_TRUE (findEntry (entries, "Effect/Low-pass Filter  /  Filter").has_value());
    // Looked up by id instead of by text, so the hosted effect would be found under any name or
    // submenu.
    EXPECT_FALSE (findEntryWithId (entries, 14).has_value()); // VST3 Effect
    // Submenu headings and the instrument item must not count as kinds, so only ids from 1 to 36
    // are taken. 25 of them have to be on offer.
    int kinds = 0;
    for (const auto& e : entries)
        kinds += e.id >= 1 && e.id <= 36 ? 1 : 0;
    EXPECT_EQ (kinds, 8 + 8 + 4 + 5);
}
