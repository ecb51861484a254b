/*
 * Checks the right-click menus of the map: which entries they offer, and what a chosen item id
 * does to the map, the selection and the undo stack. buildContextMenu creates a menu for a node,
 * for the master (-1) or for empty space (0). contextMenuChosen carries out an id, and context
 * does both, with the rig keeping the shown menu in menus until done is called. Ids combine a base
 * with an index, such as 100 plus a kind or 300 plus a note preset. The last test follows a choice
 * into the generation job and steps it to its end.
 */
#include "support/FakeOmnisphere.h"
#include "support/FakePlugin.h"
#include "support/GenerationRig.h"
#include "support/LiveRig.h"
#include "engine/NotePresets.h"
#include "engine/Sound.h"

using namespace korvel;
using namespace korvel::test;

namespace
{
// The chain in cluster 1 with a Sine LFO on the pluck.
struct ContextMap : ChainMap
{
    int lfo = 0;

    ContextMap()
    {
        lfo = add (30, 1, 100.0f, 100.0f);
        map().connect (lfo, pluck, portTimbre, 0.4f);
        studio().commit ({});
    }

    // Builds the menu anew at each call, so entries reflect the node's state at that moment.
    std::vector<MenuEntry> entries (int id, juce::Point<float> point = {}, bool presetsOnly = false)
    {
        return entriesOf (live->buildContextMenu (id, point, presetsOnly));
    }
    bool has (int id, const juce::String& path) { return findEntry (entries (id), path).has_value(); }
    bool enabled (int id, const juce::String& path) { return findEntry (entries (id), path)->enabled; }
};

// The map is a base of its own, apart from the GoogleTest fixture, so that a table test can also
// create a separate ContextMap for each row.
struct ContextTest : ::testing::Test, ContextMap
{
};

// Makes a juce::String of the text, so that a literal and a preset name can be joined with +.
juce::String name (const juce::String& text)
{
    return text;
}
}

TEST (ContextMenuParts, KindMenusLeaveOutTheHostedAndSampledKinds)
{
    struct Case { int category; std::vector<int> ids; };
    // An id is 100 plus the kind: 112 is kind 12, Tape Drive, and 135 is kind 35, the filter,
    // which is listed with the effects. The ids 108, 109 and 113 are in none of the five lists.
    const Case cases[] = {
        { 0, { 114, 115, 116, 117, 118, 119, 120, 121 } },
        { 1, { 122, 123, 124, 125, 126, 127, 128, 129 } },
        { 2, { 100, 101, 102, 103, 104, 105, 106, 107 } },
        { 3, { 110, 111, 112, 135 } },
        { 4, { 130, 131, 132, 133, 134 } },
    };
    for (const auto& c : cases)
    {
        std::vector<int> ids;
        for (const auto& e : entriesOf (kindMenu (c.category)))
            ids.push_back (e.id);
        EXPECT_EQ (ids, c.ids) << c.category;
    }
    EXPECT_EQ (findEntryWithId (entriesOf (kindMenu (3)), 112)->path, "Tape Drive");

    juce::PopupMenu inserts;
    addInsertItems (inserts);
    EXPECT_EQ (topTexts (inserts),
               juce::StringArray ({ "Insert low-pass filter", "Insert reverb", "Insert stereo delay", "Insert tape drive" }));
    // The names are indexed by kind, so a new kind needs a name at the same position.
    EXPECT_EQ (roleNames.size(), kindCount);
    EXPECT_EQ (roleNames[16], "Pulse distribution");
    EXPECT_EQ (roleNames[35], "Filter");
}

TEST (ContextMenuParts, NotePresetMenuHasFiveGroupsOfSixWithItsPresetTicked)
{
    // The first argument is the id base and the second the preset to tick. Preset 15 gets id 315,
    // and 15 / 6 = 2 puts it in the third group, Melody.
    const auto menu = notePresetMenu (300, 15);
    EXPECT_EQ (topTexts (menu), juce::StringArray ({ "Bass", "Pads", "Melody", "Texture", "Rhythm" }));
    const auto entries = entriesOf (menu);
    // The five group entries are counted along with the thirty presets inside them.
    EXPECT_EQ (entries.size(), 5u + 30u);
    const auto glass = findEntryWithId (entries, 315);
    ASSERT_TRUE (glass.has_value());
    EXPECT_EQ (glass->path, juce::String ("Melody/") + notePresets[15].name);
    EXPECT_TRUE (glass->ticked);
    int tickedCount = 0;
    for (const auto& e : entries)
        tickedCount += e.ticked ? 1 : 0;
    EXPECT_EQ (tickedCount, 1);
}

TEST_F (ContextTest, MasterAndEmptySpaceMenus)
{
    EXPECT_EQ (topTexts (live->buildContextMenu (-1, {}, false)),
               juce::StringArray ({ "Master", "Audio settings...", "Generate & randomize...", "Reflow map   /   R", "Fit map" }));

    // The point is about 14 units from the delay at (200, 0), the nearest sound node, which is why
    // the menu names it as the place the inserts go after.
    const auto space = live->buildContextMenu (0, { 190.0f, 10.0f }, false);
    EXPECT_EQ (topTexts (space),
               strings ({ "Add here", "New Omnisphere cluster", "Cluster by instrument", "Cluster by note preset",
                                    "-", "Omnisphere instrument...", "Note generator", "Generator from preset", "Note FX",
                                    "Modulator", "After " + clusterName (1) + " / Stereo Delay", "Insert low-pass filter",
                                    "Insert reverb", "Insert stereo delay", "Insert tape drive", "-",
                                    "Generate & randomize...", "Reflow map   /   R", "Fit map" }));
    const auto entries = entriesOf (space);
    // Instrument clusters count from 500, so Drums is category 10; generators from a preset count
    // from 300.
    EXPECT_EQ (findEntry (entries, "Cluster by instrument/Drums")->id, 510);
    EXPECT_EQ (findEntry (entries, "Generator from preset/Bass/" + name (notePresets[0].name))->id, 300);

    // Without sound nodes an insert has nowhere to go after.
    clear();
    // A generator makes no sound itself, so a map that holds nothing else offers the general Audio
    // FX menu instead of the insert entries.
    add (15, 1);
    EXPECT_TRUE (findEntry (entriesOf (live->buildContextMenu (0, {}, false)), "Audio FX").has_value());
}

TEST_F (ContextTest, NodeMenusDependOnKindLockAndHostedPlugin)
{
    struct Case
    {
        const char* name;
        std::function<int (ContextMap&)> node;
        std::vector<const char*> present, absent, disabled, tickedItems;
    };
    // The function of a row prepares its node and gives back the id to open the menu for. The
    // first two rows share kind 9: with bank and category set it gets the Omnisphere entries, with
    // a hosted plug-in and no bank it gets the editor. The generator's own menu has no Edit
    // generator entry, while the pluck it feeds does. A lock removes the inserts and greys out
    // removing and randomizing, but muting and unlocking stay possible.
    const Case cases[] = {
        { "an Omnisphere voice",
          [] (ContextMap& t)
          {
              const int id = t.add (9, 1);
              t.node (id).bank = "Fixture Pads";
              t.node (id).category = "Pads";
              return id;
          },
          { "Open Omnisphere", "Browse patches...", "Random preset / Pads", "Solo", "Insert reverb", "Insert note FX" },
          { "Randomize parameters", "Open editor", "Add Omnisphere instrument..." }, {}, {} },
        { "a plain VST3 instrument with its plug-in",
          [] (ContextMap& t)
          {
              const int id = t.add (9, 1);
              t.node (id).sound->plugin = std::make_unique<FakePlugin> (FakePlugin::Options {});
              return id;
          },
          { "Open editor", "Randomize parameters", "Solo" }, { "Random preset / ", "Open Omnisphere" }, {}, {} },
        { "Filtered Noise", [] (ContextMap& t) { return t.add (5, 1); }, { "Insert reverb", "Solo" },
          { "Insert note FX", "Open editor" }, {}, {} },
        { "a generator", [] (ContextMap& t) { t.node (t.ostinato).p.notePreset = 3; return t.ostinato; },
          { "Add Omnisphere instrument...", "Note presets", "Insert note FX", "Add modulation", "Connect output..." },
          { "Solo", "Insert reverb", "Edit generator / Ostinato" }, {}, { "Note presets/Bass/Syncopated bass" } },
        { "an instrument fed by a generator", [] (ContextMap& t) { return t.pluck; },
          { "Edit generator / Ostinato", "Insert low-pass filter", "Insert note FX", "Solo" },
          { "Add Omnisphere instrument...", "Note presets" }, {}, {} },
        { "a locked and muted instrument",
          [] (ContextMap& t) { t.node (t.pluck).p.locked = true; t.node (t.pluck).p.mute = true; return t.pluck; },
          { "Mute", "Lock", "Fit cluster", "Cluster actions...", "Remove node", "Randomize parameters" },
          { "Insert reverb", "Insert note FX" }, { "Remove node", "Randomize parameters" }, { "Mute", "Lock" } },
        { "a modulator", [] (ContextMap& t) { return t.lfo; }, { "Add modulation", "Randomize parameters" },
          { "Solo", "Insert reverb", "Insert note FX", "Note presets" }, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets a new map, since the functions add nodes or lock and mute existing ones.
        ContextMap t;
        const int id = c.node (t);
        const auto entries = t.entries (id);
        EXPECT_TRUE (entries.front().header);
        EXPECT_EQ (entries.front().path, clusterName (1) + " / " + displayName (t.node (id)));
        for (const char* path : c.present)
            EXPECT_TRUE (findEntry (entries, path).has_value()) << path;
        for (const char* path : c.absent)
            EXPECT_FALSE (findEntry (entries, path).has_value()) << path;
        for (const char* path : c.disabled)
            EXPECT_FALSE (findEntry (entries, path)->enabled) << path;
        // The ticked paths are compared as a complete list, so a tick where none is expected fails
        // as well.
        juce::StringArray tickedPaths;
        for (const auto& e : entries)
            if (e.ticked)
                tickedPaths.add (e.path);
        juce::StringArray expected;
        for (const char* path : c.tickedItems)
            expected.add (path);
        EXPECT_EQ (tickedPaths, expected);
    }
}

TEST_F (ContextTest, ThePresetsOnlyMenuOfAGenerator)
{
    node (ostinato).p.notePreset = 7;
    // With the flag set, the preset groups are the whole menu, without header or other entries.
    // Here the ids count from 200, so preset 7 is item 207.
    const auto menu = live->buildContextMenu (ostinato, {}, true);
    EXPECT_EQ (topTexts (menu), juce::StringArray ({ "Bass", "Pads", "Melody", "Texture", "Rhythm" }));
    EXPECT_TRUE (findEntryWithId (entriesOf (menu), 207)->ticked);
}

TEST_F (ContextTest, ANotePresetAppliesToAnUnlockedGeneratorWithAFreshSound)
{
    const auto before = node (ostinato).sound;
    live->contextMenuChosen (ostinato, {}, {}, 200 + 3);
    EXPECT_EQ (node (ostinato).p.notePreset, 3);
    // Applying a preset replaces the sound object instead of changing it in place.
    EXPECT_NE (node (ostinato).sound, before);
    EXPECT_EQ (studio().status, "Note preset / " + name (notePresets[3].name));
    EXPECT_EQ (studio().selectedId, ostinato);
    EXPECT_EQ (undoDepth(), 1);

    // The lock is looked at when the item is chosen, not just when the menu is built. A refused
    // choice leaves no undo entry, which is why the depth stays at 1 from here on.
    node (ostinato).p.locked = true; // locked while the menu was open
    live->contextMenuChosen (ostinato, {}, {}, 200 + 8);
    EXPECT_EQ (node (ostinato).p.notePreset, 3);
    EXPECT_EQ (undoDepth(), 1);

    live->contextMenuChosen (pluck, {}, {}, 200 + 8); // not a generator
    EXPECT_EQ (undoDepth(), 1);
}

TEST_F (ContextTest, AddingHereAnchorsAtTheNearestFittingNode)
{
    // An insert on empty space goes after the nearest sound node, at the point.
    live->contextMenuChosen (0, { 210.0f, 30.0f }, {}, 100 + 11);
    // The reference is read before the next choice, which adds another node and may move the list.
    const auto& reverb = map().nodes.back();
    EXPECT_EQ (reverb.p.kind, 11);
    EXPECT_EQ (juce::Point<float> (reverb.p.x, reverb.p.y), juce::Point<float> (210.0f, 30.0f));
    // The new effect joins the cluster of the node it goes after, here the delay's, while its
    // position is the point of the click.
    EXPECT_EQ (reverb.p.group, 1);
    EXPECT_EQ (undoDepth(), 1);

    // A generator from a preset lands at the point with the preset set.
    live->contextMenuChosen (0, { -50.0f, 40.0f }, {}, 300 + 2);
    EXPECT_EQ (map().nodes.back().p.notePreset, 2);
    EXPECT_EQ (map().nodes.back().p.x, -50.0f);

    // A result for a node that is gone does nothing.
    const auto count = map().nodes.size();
    live->contextMenuChosen (9999, {}, {}, 100 + 30);
    EXPECT_EQ (map().nodes.size(), count);

    // In a map without sound nodes an insert has no anchor of its own: the model takes the selection.
    clear();
    // The only node is a generator far from the click. The filter takes cluster 4 from it as the
    // selected node, but still lands at x = 10.
    const int generator = add (15, 4, 500.0f, 500.0f);
    select (generator);
    live->contextMenuChosen (0, { 10.0f, 10.0f }, {}, 100 + 35);
    EXPECT_EQ (map().nodes.back().p.kind, 35);
    EXPECT_EQ (map().nodes.back().p.x, 10.0f);
    EXPECT_EQ (map().nodes.back().p.group, 4);
}

TEST_F (ContextTest, CommandsGoThroughTheDispatcherAndTheAreaMenus)
{
    // The order matters: the node is locked first, which shows that muting still works on a locked
    // node while removing is refused with a message.
    live->contextMenuChosen (pluck, {}, {}, 11); // Lock
    EXPECT_TRUE (node (pluck).p.locked);
    live->contextMenuChosen (pluck, {}, {}, 10); // Mute
    EXPECT_TRUE (node (pluck).p.mute);
    live->contextMenuChosen (pluck, {}, {}, 12); // Remove node: locked
    EXPECT_NE (map().findNode (pluck), nullptr);
    EXPECT_EQ (studio().status, "Node is locked");
    live->contextMenuChosen (pluck, {}, {}, 13); // Connect output...
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_TRUE (findEntry (entriesOf (menus[0].menu), "Master").has_value());
    // A result of 0 closes the menu without a choice.
    menus[0].done (0);
    live->contextMenuChosen (delay, {}, {}, 14); // Cluster actions...
    EXPECT_EQ (topTexts (menus[1].menu)[0], "Add Omnisphere cluster");
    menus[1].done (0);
    // The zoom starts above what framing allows, so ending under 2.41 shows that the view was
    // fitted to the ostinato and not merely left alone.
    live->zoom = 3.0f;
    live->contextMenuChosen (pluck, {}, {}, 8); // Edit generator: the ostinato, framed
    EXPECT_EQ (studio().selectedId, ostinato);
    EXPECT_LT (live->zoom, 2.41f);
}

TEST_F (ContextTest, TheMenuRemembersTheMapPointUnderThePointerOrTheNodeIn3d)
{
    live->zoom = 0.5f;
    live->viewCentre = { 10.0f, 20.0f };
    const auto centre = live->mapRect.getCentre();
    // The small rectangle has its centre 100 to the right of and 50 above the middle of the map
    // area. At zoom 0.5 that is (200, -100) in map units, and adding the view centre (10, 20)
    // gives (210, -80).
    live->context ({ centre.x + 99.0f, centre.y - 51.0f, 2.0f, 2.0f }, 0, false);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_TRUE (live->menuOpen);
    menus[0].done (300); // a generator from a preset goes to the remembered point
    EXPECT_FALSE (live->menuOpen);
    EXPECT_EQ (juce::Point<float> (map().nodes.back().p.x, map().nodes.back().p.y), juce::Point<float> (210.0f, -80.0f));

    // In the 3D view the pointer has no matching place on the flat map, so the position of the
    // clicked node, (200, 0), is remembered instead.
    live->view3d = true;
    live->context ({ 5.0f, 5.0f, 2.0f, 2.0f }, delay, false);
    menus[1].done (300);
    EXPECT_EQ (juce::Point<float> (map().nodes.back().p.x, map().nodes.back().p.y), juce::Point<float> (200.0f, 0.0f));

    // Dismissing clears the flag and does nothing else.
    const auto count = map().nodes.size();
    live->context ({ 5.0f, 5.0f, 2.0f, 2.0f }, 0, false);
    menus[2].done (0);
    EXPECT_FALSE (live->menuOpen);
    EXPECT_EQ (map().nodes.size(), count);
}

namespace
{
struct GeneratingContextTest : ContextTest
{
    // Generation runs on a fixture library and a fake plug-in format, so it needs no installed
    // instrument. The scanned flag is cleared along with the new root. Rhythm is turned off in the
    // palette so that a row which forces it on can be told apart.
    GeneratingContextTest()
    {
        studio().omni.root = rig::standardLibrary();
        studio().omni.scanned = false;
        FakeOmnisphereFormat::addTo (studio().pluginFormats);
        studio().probe.unavailable = true;
        map().palette = Palette();
        map().palette.rhythm = false;
    }
};
}

TEST_F (GeneratingContextTest, ANewClusterHereUsesAOneOffMaskAndKeepsTheMapPalette)
{
    struct Case { int item; int mask; bool rhythm; int preset; };
    // A mask has one bit per category: item 510 gives 1 << 10 = 1024. Items from 400 carry a note
    // preset, so 415 takes the bit of that preset's group, 1 << 6 = 64, and forces preset 15 on
    // the job. Item 1 keeps the palette's full mask, 31, and no preset, written as -1.
    const Case cases[] = {
        { 500 + 10, 1 << 10, true, -1 }, // Drums: always rhythmic
        { 500 + 0, 1 << 0, false, -1 },  // Pads: the palette's rhythm
        { 400 + 15, 1 << notePresets[15].categoryGroup, true, 15 },
        { 1, 31, false, -1 },
    };
    // The row for item 415 rests on these two values of preset 15; if the preset table changes,
    // the failure shows up here first.
    EXPECT_EQ (notePresets[15].categoryGroup, 6);
    EXPECT_EQ (notePresets[15].sustainMode, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        live->contextMenuChosen (0, { 640.0f, -320.0f }, {}, c.item);
        // The choice merely starts the job, so its settings can be read before any step has run.
        // If it did not start, the status tells why.
        ASSERT_TRUE (live->job.busy) << studio().status;
        EXPECT_EQ (live->job.mode, generateAddCluster);
        EXPECT_EQ (live->job.palette.mask, c.mask);
        EXPECT_EQ (live->job.palette.rhythm, c.rhythm);
        EXPECT_TRUE (live->job.forcedPositionSet);
        EXPECT_EQ (live->job.forcedPosition, juce::Point<float> (640.0f, -320.0f));
        EXPECT_EQ (live->job.forcedNotePreset, c.preset);
        // The job is stepped by hand until it ends, because the next row needs an idle job to
        // start its own.
        while (live->job.busy)
            live->job.step (false);
        EXPECT_TRUE (live->job.succeeded) << studio().status;
        // The mask and rhythm of the row belonged to the job alone; had they leaked into the map's
        // palette, the following rows would start from the wrong values.
        EXPECT_EQ (map().palette.mask, 31);
        EXPECT_FALSE (map().palette.rhythm);
    }
}
