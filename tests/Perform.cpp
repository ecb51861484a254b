/*
 * Sends numbered actions to the live view and checks their effect on the map, the view, the status
 * text and the undo history. A large table covers single actions, each on a freshly built map,
 * while the other tests cover sequences such as undo and redo or zooming in and out. They also
 * check what is refused when nothing is selected or a job is running. The last fixture adds a
 * patch library and an in-process Omnisphere so that generation can start, and steps the job by
 * hand until it ends.
 */
#include "support/FakeOmnisphere.h"
#include "support/GenerationRig.h"
#include "support/LiveRig.h"
#include "engine/Sound.h"
#include <functional>

using namespace korvel;
using korvel::test::LiveRig;

namespace
{
// The chain in cluster 1, and in cluster 2 a Sine LFO on a Synth Pad.
struct PerformMap : test::ChainMap
{
    int lfo = 0, pad = 0;

    // The base class has already built cluster 1, so this appends to it. The map then has 5 nodes
    // and 4 cables, the counts that later tests compare against.
    PerformMap()
    {
        lfo = add (30, 2, 0.0f, 300.0f);
        pad = add (0, 2, 100.0f, 300.0f);
        map().connect (lfo, pad, portTimbre, 0.4f);
        // Makes the extended map the starting point: the tests find an undo depth of 0 afterwards,
        // so there is no step that would take these nodes away.
        studio().commit ({});
        select (pluck);
    }

    void perform (int action, int index = 0) { live->perform ({ action, {}, index }); }
};

// PerformMap stays apart from the gtest class so that the table test can build a new one for each
// row.
struct PerformTest : ::testing::Test, PerformMap
{
};

struct ActionCase
{
    const char* name;
    // An index of -1 or -2 is replaced by the id of the LFO or the pad, since the ids exist only
    // once a map is built. A row therefore can't pass these two numbers as they are.
    int action, index;
    std::function<void (PerformMap&)> before; // may be empty
    const char* status;                        // nullptr: the status is not looked at
    // Counts the action's own steps: the depth is first taken after the before function has run.
    int undoPoints;
    std::function<bool (PerformMap&)> holds;
};
}

TEST_F (PerformTest, EachActionHasItsEffectStatusAndUndoPoint)
{
    // Edits of the map and the start of a morph add one undo step; view settings, dialog choices
    // and storing a mix add none. A refused edit adds none and leaves the status empty, while a
    // morph without a stored mix says why. The missing cable has index 4 because the 4 cables
    // occupy 0 to 3. The group row expects 30 because toggling group 0 clears the lowest bit of
    // 31, the mask with five groups on.
    const ActionCase cases[] = {
        { "lock", 13, 0, {}, "FM Pluck / updated", 1, [] (PerformMap& t) { return t.node (t.pluck).p.locked; } },
        { "mute", 14, 0, {}, "FM Pluck / updated", 1, [] (PerformMap& t) { return t.node (t.pluck).p.mute; } },
        { "solo", 15, 0, {}, "FM Pluck / updated", 1, [] (PerformMap& t) { return t.node (t.pluck).p.solo; } },
        { "randomize the node in range", 45, 0, {}, "FM Pluck / updated", 1,
          [] (PerformMap& t)
          {
              const auto& p = t.node (t.pluck).p;
              return p.seed >= 1 && p.seed <= 30000 && p.tone >= 0.21f && p.tone <= 0.76f && p.activity >= 0.24f
                  && p.activity <= 0.84f;
          } },
        { "remove the node", 17, 0, {}, "Removed / FM Pluck", 1,
          [] (PerformMap& t) { return t.map().findNode (t.pluck) == nullptr; } },
        { "remove a cable", 59, 1, {}, "Cable removed", 1,
          [] (PerformMap& t) { return t.map().links.size() == 3 && t.map().findLink (t.pluck, t.delay, 1) < 0; } },
        { "remove a cable that is not there", 59, 4, {}, "", 0, [] (PerformMap& t) { return t.map().links.size() == 4; } },
        { "mono on a generator", 84, 0, [] (PerformMap& t) { t.select (t.ostinato); }, "Monophonic", 1,
          [] (PerformMap& t) { return t.node (t.ostinato).p.mono; } },
        { "mono back to poly", 84, 0, [] (PerformMap& t) { t.select (t.ostinato); t.node (t.ostinato).p.mono = true; },
          "Polyphonic", 1, [] (PerformMap& t) { return ! t.node (t.ostinato).p.mono; } },
        { "mono on a locked generator", 84, 0,
          [] (PerformMap& t) { t.select (t.ostinato); t.node (t.ostinato).p.locked = true; }, "", 0,
          [] (PerformMap& t) { return ! t.node (t.ostinato).p.mono; } },
        { "mono on an instrument", 84, 0, {}, "", 0, [] (PerformMap& t) { return ! t.node (t.pluck).p.mono; } },
        { "audition", 91, 0, {}, "Patch audition and measured trim updated", 1,
          [] (PerformMap& t) { return ! t.map().audition; } },
        { "bass lock on", 96, 0, {}, "Bass and drums protected   /   Low stereo narrowed", 1,
          [] (PerformMap& t) { return t.map().bassLock; } },
        { "bass lock off", 96, 0, [] (PerformMap& t) { t.map().bassLock = true; }, "Bass lock off", 1,
          [] (PerformMap& t) { return ! t.map().bassLock; } },
        { "hold a modulator", 110, -1, {}, "Modulator held   /   All outputs", 1,
          [] (PerformMap& t) { return t.node (t.lfo).p.frozen; } },
        { "resume a modulator", 110, -1, [] (PerformMap& t) { t.node (t.lfo).p.frozen = true; }, "Modulator resumed", 1,
          [] (PerformMap& t) { return ! t.node (t.lfo).p.frozen; } },
        { "hold on an instrument", 110, -2, {}, "", 0, [] (PerformMap& t) { return ! t.node (t.pad).p.frozen; } },
        { "hold on a locked modulator", 110, -1, [] (PerformMap& t) { t.node (t.lfo).p.locked = true; }, "", 0,
          [] (PerformMap& t) { return ! t.node (t.lfo).p.frozen; } },
        { "store mix A", 106, 0, {}, "Stored mix A   /   Current instruments", 0,
          [] (PerformMap& t) { return ! t.studio().mix.A.rows.empty(); } },
        { "morph without a stored mix", 107, 1, {}, "Store a mix for these instruments first", 0,
          [] (PerformMap& t) { return t.studio().mix.target == -1; } },
        { "morph to a stored mix", 107, 1, [] (PerformMap& t) { t.studio().mix.B.capture (t.map()); },
          "Morph to B   /   16 bars", 1, [] (PerformMap& t) { return t.studio().mix.target == 1; } },
        { "morph length", 108, 8, {}, nullptr, 0, [] (PerformMap& t) { return t.studio().mix.bars == 8; } },
        { "morph length while morphing", 108, 8, [] (PerformMap& t) { t.studio().mix.target = 0; }, nullptr, 0,
          [] (PerformMap& t) { return t.studio().mix.bars == 16; } },
        { "apply the dialog's palette", 116, 0,
          [] (PerformMap& t)
          {
              // The values go into the dialog's own palette, so the row passes only if applying
              // copies them to the map. Scope 1 and amount 25 come back in the status as "Patches"
              // and "25%".
              t.live->dialogOpen = true;
              t.live->dialogPalette.scope = 1;
              t.live->dialogPalette.amount = 25;
          },
          "Surprise me / Patches / 25%", 1,
          [] (PerformMap& t) { return t.map().palette.scope == 1 && t.map().palette.amount == 25 && ! t.live->dialogOpen; } },
        { "close the dialog", 117, 0, [] (PerformMap& t) { t.live->dialogOpen = true; }, nullptr, 0,
          [] (PerformMap& t) { return ! t.live->dialogOpen; } },
        { "category set 3 turns rhythm off", 79, 3, {}, nullptr, 0,
          [] (PerformMap& t) { return t.live->dialogPalette.mask == 3 && ! t.live->dialogPalette.rhythm; } },
        { "category set 5 keeps rhythm", 79, 5, {}, nullptr, 0,
          [] (PerformMap& t) { return t.live->dialogPalette.mask == 5 && t.live->dialogPalette.rhythm; } },
        { "category group toggles", 78, 0, {}, nullptr, 0, [] (PerformMap& t) { return t.live->dialogPalette.mask == 30; } },
        { "rhythm off", 80, 0, {}, nullptr, 0, [] (PerformMap& t) { return ! t.live->dialogPalette.rhythm; } },
        { "cluster count", 87, 12, {}, nullptr, 0, [] (PerformMap& t) { return t.live->dialogPalette.count == 12; } },
        { "amount", 88, 75, {}, nullptr, 0, [] (PerformMap& t) { return t.live->dialogPalette.amount == 75; } },
        { "scope", 89, 3, {}, nullptr, 0, [] (PerformMap& t) { return t.live->dialogPalette.scope == 3; } },
        { "inspector tab", 57, 1, [] (PerformMap& t) { t.live->inspectorScroll = 40.0f; }, nullptr, 0,
          [] (PerformMap& t) { return t.live->sideTab == 1 && t.live->inspectorScroll == 0.0f; } },
        { "cable filter", 63, 2, {}, nullptr, 0, [] (PerformMap& t) { return t.live->portFilter == 2; } },
        { "cable filter again shows all", 63, 2, [] (PerformMap& t) { t.live->portFilter = 2; }, nullptr, 0,
          [] (PerformMap& t) { return t.live->portFilter == -1; } },
        { "sound panel", 90, 0, {}, nullptr, 0, [] (PerformMap& t) { return t.live->soundPanelOpen; } },
        { "stage panel", 36, 0, {}, nullptr, 0, [] (PerformMap& t) { return ! t.live->stagePanelShown; } },
        { "3-D view", 99, 0, [] (PerformMap& t) { t.live->soundPanelOpen = true; }, nullptr, 0,
          [] (PerformMap& t) { return t.live->view3d && ! t.live->soundPanelOpen; } },
        { "2-D view", 98, 0, [] (PerformMap& t) { t.live->view3d = true; }, nullptr, 0,
          [] (PerformMap& t) { return ! t.live->view3d; } },
        { "listener layout", 104, 1, {}, nullptr, 0, [] (PerformMap& t) { return t.live->listenerMode; } },
        { "3-D fit resets the camera", 103, 0, [] (PerformMap& t) { t.live->camera.distance = 5.0f; t.live->camera.yaw = 1.0f; },
          nullptr, 0,
          [] (PerformMap& t)
          {
              // The start camera, framed on the whole map.
              const Camera3d after = t.live->camera;
              // Repeats the framing from a fresh camera to get the expected distance and target.
              // This overwrites the live camera, so the result under test had to be copied first.
              t.live->camera = Camera3d();
              t.live->frame3d (0);
              const Camera3d& framed = t.live->camera;
              return after.yaw == 0.0f && after.pitch == 0.55f && after.distance == framed.distance
                     && after.targetX == framed.targetX && after.targetY == framed.targetY
                     && after.targetZ == framed.targetZ;
          } },
        { "history parameter", 109, 3, {}, nullptr, 0, [] (PerformMap& t) { return t.live->historyPort == 3; } },
        { "cluster-index page", 120, 2, {}, nullptr, 0, [] (PerformMap& t) { return t.live->clusterIndexPage == 2; } },
        { "select a node", 12, -2, {}, nullptr, 0, [] (PerformMap& t) { return t.studio().selectedId == t.pad; } },
        { "centre on a node", 67, -1, {}, nullptr, 0,
          [] (PerformMap& t)
          { return t.studio().selectedId == t.lfo && t.live->viewCentre == juce::Point<float> (0.0f, 300.0f); } },
        { "centre on the master", 67, 0, [] (PerformMap& t) { t.map().mx = 40.0f; t.map().my = -20.0f; }, nullptr, 0,
          [] (PerformMap& t) { return t.live->viewCentre == juce::Point<float> (40.0f, -20.0f); } },
        { "a free code opens nothing", 21, 0, {}, "", 0, [] (PerformMap& t) { return t.menus.empty() && ! t.live->menuOpen; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets its own map, view and undo history, so the order of the rows doesn't
        // matter.
        PerformMap t;
        if (c.before)
            c.before (t);
        const int depth = t.undoDepth();
        // Negative indexes name the fixture's nodes: -1 the LFO, -2 the pad.
        const int index = c.index == -1 ? t.lfo : c.index == -2 ? t.pad : c.index;
        t.perform (c.action, index);
        // A null status skips the check, while an empty string is a real expectation: the action
        // must say nothing.
        if (c.status != nullptr)
        {
            EXPECT_EQ (t.studio().status, juce::String (c.status));
        }
        EXPECT_EQ (t.undoDepth() - depth, c.undoPoints);
        EXPECT_TRUE (c.holds (t));
    }
}

TEST_F (PerformTest, UndoAndRedoGoThroughTheHistoryAndFitTheView)
{
    perform (13);
    ASSERT_TRUE (node (pluck).p.locked);
    // Lies above the largest zoom a fit allows, so a value below 2.41 after the undo shows that
    // the view was fitted again. The limit is 2.4; the rest is room for rounding.
    live->zoom = 3.0f;
    perform (4);
    EXPECT_EQ (studio().status, "Change undone");
    EXPECT_FALSE (node (pluck).p.locked);
    EXPECT_LT (live->zoom, 2.41f);
    perform (5);
    EXPECT_EQ (studio().status, "Change restored");
    EXPECT_TRUE (node (pluck).p.locked);
}

TEST_F (PerformTest, WithoutASelectionNodeActionsDoNothingAndClusterActionsOpenTheDialog)
{
    select (0);
    for (const int action : { 13, 14, 15, 17, 19, 20, 45, 49, 62, 64, 71 })
    {
        perform (action);
        EXPECT_EQ (undoDepth(), 0) << action;
        EXPECT_TRUE (menus.empty()) << action;
    }
    EXPECT_EQ (map().nodes.size(), 5u);
    for (const int action : { 48, 54 })
    {
        // Closed before each action, or the dialog opened by the first would let the second pass.
        live->dialogOpen = false;
        perform (action);
        EXPECT_TRUE (live->dialogOpen) << action;
    }
}

TEST_F (PerformTest, WhileARunIsBusyOnlyCancelActs)
{
    // Marks a run as busy without starting one, so nothing advances it and the actions meet only
    // the busy state.
    live->job.busy = true;
    live->job.workingMap = map();
    for (const int action : { 4, 13, 14, 17, 40, 51, 59, 74, 90, 96, 116 })
    {
        // For action 59 index 1 names an existing cable, so the unchanged cable count below shows
        // a refusal and not a missing target.
        perform (action, 1);
        EXPECT_EQ (undoDepth(), 0) << action;
    }
    EXPECT_FALSE (live->soundPanelOpen);
    EXPECT_FALSE (live->dialogOpen);
    EXPECT_EQ (map().links.size(), 4u);
    perform (118);
    EXPECT_FALSE (live->job.busy);
    EXPECT_EQ (studio().status, "Cancelled / Live map unchanged");
    EXPECT_EQ (map().nodes.size(), 5u);
}

TEST_F (PerformTest, ZoomInThenOutKeepsTheZoomAndTheMapCentre)
{
    live->zoom = 0.8f;
    live->viewCentre = { 30.0f, -12.0f };
    perform (52);
    // A step in multiplies by 1.26, so 0.8 becomes 1.008, and a step out divides by it again. The
    // tolerances absorb float rounding.
    EXPECT_NEAR (live->zoom, 0.8f * 1.26f, 1e-5f);
    perform (53);
    EXPECT_NEAR (live->zoom, 0.8f, 1e-5f);
    EXPECT_NEAR (live->viewCentre.x, 30.0f, 1e-3f);
    EXPECT_NEAR (live->viewCentre.y, -12.0f, 1e-3f);
}

TEST_F (PerformTest, FitViewFramesTheClusterAndClampsTheZoom)
{
    const auto rect = live->mapRect;
    clear();
    add (0, 7, 50.0f, 80.0f);
    live->fitView (7);
    // The side with less room decides. For a map area of 1000 by 700 the height gives (700 - 98) /
    // 162 = 3.72 and the width (1000 - 58) / 154 = 6.12. Even the smaller is above the cap, so the
    // zoom would be 2.4.
    const float expected = std::min ((rect.getHeight() - 98.0f) / 162.0f, (rect.getWidth() - 58.0f) / 154.0f);
    EXPECT_NEAR (live->zoom, std::min (expected, 2.4f), 1e-5f);
    EXPECT_EQ (live->viewCentre, juce::Point<float> (50.0f, 80.0f));
    EXPECT_FALSE (live->fitPending);

    // A map spread a million units wide reaches the smallest zoom.
    add (0, 7, 1.0e6f, 80.0f);
    live->fitView (0);
    EXPECT_EQ (live->zoom, 0.035f);
    // The map bounds of all nodes include the master.
    EXPECT_EQ (live->mapBounds (0), juce::Rectangle<float> (-1.0f, -1.0f, 1.0e6f + 2.0f, 82.0f));
    // No node is in cluster 3, and the master isn't counted for a single cluster, so the bounds
    // are empty.
    EXPECT_EQ (live->mapBounds (3), juce::Rectangle<float>());
}

TEST_F (PerformTest, NextVoiceWrapsAndAMapWithoutInstrumentsSaysSo)
{
    perform (111, -1);
    EXPECT_EQ (studio().selectedId, pad); // from the first instrument back to the last
    perform (111, 1);
    EXPECT_EQ (studio().selectedId, pluck);
    select (delay); // an effect: the voice of its cluster is the pluck
    perform (111, 1);
    EXPECT_EQ (studio().selectedId, pad);

    clear();
    // The one node left is not an instrument, so the step finds no target and has to keep the
    // selection rather than clear it.
    const int only = add (15, 1);
    select (only);
    perform (111, 1);
    EXPECT_EQ (studio().selectedId, only);
    EXPECT_EQ (studio().status, "No instrument to select");
}

TEST_F (PerformTest, FinishingARecordingReportsLostBlocksInsteadOfSaved)
{
    live->recording = true;
    live->recordingFile = juce::File ("/tmp/Set.wav");
    engine().writeFailed = true;
    perform (7);
    EXPECT_FALSE (live->recording);
    EXPECT_EQ (studio().status, "Disk too slow · some WAV blocks were lost");

    // The file is not set again, so the name in the second message shows that finishing the first
    // recording kept it.
    live->recording = true;
    engine().writeFailed = false;
    perform (7);
    EXPECT_EQ (studio().status, "WAV saved / Set.wav");
}

TEST_F (PerformTest, NotePresetControlOpensThePresetMenuOfAGeneratorOnly)
{
    perform (83);
    EXPECT_TRUE (menus.empty());
    select (ostinato);
    // Calls the view directly to give the control a real rectangle, which the helper leaves empty.
    live->perform ({ 83, { 10.0f, 20.0f, 30.0f, 12.0f }, 0 });
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (test::topTexts (menus[0].menu), juce::StringArray ({ "Bass", "Pads", "Melody", "Texture", "Rhythm" }));
    EXPECT_TRUE (live->menuOpen);
}

namespace
{
// A Studio that can generate: the fixture patch library and the in-process Omnisphere.
struct GeneratingTest : PerformTest
{
    // The base constructors have already set up the view and the map. The new root has to be in
    // place before the scan, which reads the patches from there.
    GeneratingTest()
    {
        studio().omni.root = rig::standardLibrary();
        studio().omni.scanned = false; // the view scanned the empty library at its start
        test::FakeOmnisphereFormat::addTo (studio().pluginFormats);
        studio().probe.unavailable = true;
        studio().omni.scan();
        map().palette = Palette(); // any bank, the first five groups
    }

    // Runs the job to its end inside the test. The steps have no limit, so a job that never
    // cleared busy would hang here.
    void finish()
    {
        while (live->job.busy)
            live->job.step (false);
    }
};
}

TEST_F (GeneratingTest, RebuildAllKeepsTheMapPalettesAmountAndScope)
{
    // Both values differ from the 100 and 0 that the run uses, so a mix-up between the run's
    // palette and the map's would show in either direction.
    map().palette.amount = 25;
    map().palette.scope = 2;
    perform (119);
    ASSERT_TRUE (live->job.busy) << studio().status;
    EXPECT_EQ (live->job.palette.amount, 100);
    EXPECT_EQ (live->job.palette.scope, 0);
    EXPECT_EQ (live->job.mode, generateRandomize);
    finish();
    ASSERT_TRUE (live->job.succeeded) << studio().status;
    // The finished run has changed the map by now, but its full amount and scope 0 must not end up
    // in the map's palette.
    EXPECT_EQ (map().palette.amount, 25);
    EXPECT_EQ (map().palette.scope, 2);
}

TEST_F (GeneratingTest, SurpriseRandomizesWithASelectionAndMakesANewMapWithout)
{
    perform (40);
    EXPECT_EQ (live->job.mode, generateRandomize);
    // The first run has to end before the second request, because action 40 does nothing while a
    // job is busy.
    live->job.cancel ({});
    select (0);
    perform (40);
    EXPECT_EQ (live->job.mode, generateNewMap);
}
