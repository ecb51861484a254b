/*
 * Drives the live view with simulated pointer, wheel and key input and checks what reaches the
 * map, the undo history, the menus and the camera. InputMap registers clickable Areas by hand, and
 * a press picks the Area under the pointer, drags act on it and the release finishes the gesture.
 * A drag should write its values as it goes but leave one undo point. Table tests build a new
 * InputMap for each case, so no selection, menu or history carries over from one case to the next.
 */
#include "support/LiveRig.h"
#include <cmath>

using namespace korvel;
using korvel::test::LiveRig;

namespace
{
const juce::ModifierKeys none;
const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);

// Two clusters of two nodes, their Areas registered by hand as the map painter would, and the
// master's dot. The map rectangle is 0, 109, 1128 x 655 at this size.
struct InputMap : LiveRig
{
    // Ids as given by add. The delay and the lfo get no Area, so they can move only along with
    // their cluster.
    int pad = 0, delay = 0, bell = 0, lfo = 0;
    const juce::Point<float> padAt { 400.0f, 300.0f }, bellAt { 700.0f, 500.0f }, masterAt { 900.0f, 300.0f };

    InputMap()
    {
        pad = add (0, 1, 0.0f, 0.0f);
        delay = add (10, 1, 60.0f, 0.0f);
        bell = add (3, 2, 300.0f, 200.0f);
        lfo = add (30, 2, 340.0f, 200.0f);
        studio().commit ({});
        // At zoom 0.5 one unit on screen is two units on the map; the expected positions below
        // rest on this.
        live->zoom = 0.5f;
        // The map's Area covers the points of all the others. It goes in first, and a press on a
        // node must still find the node and not the map behind it.
        put (actionMap, live->mapRect);
        live->nodeRects[0] = juce::Rectangle<float> (20.0f, 20.0f).withCentre (masterAt);
        live->nodeRects[pad] = juce::Rectangle<float> (20.0f, 20.0f).withCentre (padAt);
        live->nodeRects[bell] = juce::Rectangle<float> (20.0f, 20.0f).withCentre (bellAt);
        put (actionMaster, live->nodeRects[0]);
        put (actionNode, live->nodeRects[pad], pad);
        put (actionNode, live->nodeRects[bell], bell);
    }

    // In map units, not screen units.
    juce::Point<float> position (int id) { return { node (id).p.x, node (id).p.y }; }
};

// InputMap stays apart from the test base class, which is abstract, so that tests can also create
// it as a plain local object.
struct InputTest : ::testing::Test, InputMap
{
};
}

TEST_F (InputTest, ANodeMovesFromThreeUnitsWithOneUndoPointForTheWholeDrag)
{
    // The steps are offsets from the press point, not from each other, and moved is in map units.
    struct Case { const char* name; std::vector<juce::Point<float>> steps; juce::Point<float> moved; int undoPoints; };
    const Case cases[] = {
        { "2 units", { { 2.0f, 0.0f } }, {}, 0 },
        { "just under 3 on the diagonal", { { 2.0f, 2.2f } }, {}, 0 },
        { "3 units", { { 3.0f, 0.0f } }, { 6.0f, 0.0f }, 1 },
        { "a drag in steps", { { 1.0f, 0.0f }, { 3.0f, 1.0f }, { 10.0f, -4.0f }, { 40.0f, 20.0f } }, { 80.0f, 40.0f }, 1 },
    };
    // The threshold is a distance: 2.0 and 2.2 give about 2.97, still under 3. Once it is passed
    // the whole offset counts, the first 3 units included, so 40 and 20 on screen become 80 and
    // 40.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputMap t;
        const auto before = t.position (t.pad);
        const auto revision = t.studio().revision;
        t.press (t.padAt);
        for (const auto step : c.steps)
            t.drag (t.padAt + step);
        EXPECT_EQ (t.studio().revision, revision); // no commit while the node moves
        t.release (t.padAt + c.steps.back());
        EXPECT_EQ (t.position (t.pad), before + c.moved); // offset / zoom 0.5
        EXPECT_EQ (t.undoDepth(), c.undoPoints);
        // One commit at the release hands the new place to the engine.
        EXPECT_EQ (t.studio().revision - revision, (uint64_t) c.undoPoints);
        // Looked up by id, since a place in the engine's list need not equal the id.
        const auto& played = t.engine().map.nodes[(size_t) t.engine().map.indexOf (t.pad)].p;
        EXPECT_EQ (juce::Point<float> (played.x, played.y), before + c.moved);
        // The delay is in the same cluster, but without Shift it stays where it is.
        EXPECT_EQ (t.position (t.delay), juce::Point<float> (60.0f, 0.0f));
        // The press alone selects, so this holds for the cases without movement too.
        EXPECT_EQ (t.studio().selectedId, t.pad);
    }
}

TEST_F (InputTest, ShiftOrAClusterTagMovesTheWholeClusterAndTheMasterMovesAlone)
{
    // Shift takes the delay along although it has no Area: 10 on screen moves both nodes by 20,
    // while the other cluster stays.
    press (padAt, shift);
    drag (padAt + juce::Point<float> (10.0f, 0.0f));
    release (padAt + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (position (pad), juce::Point<float> (20.0f, 0.0f));
    EXPECT_EQ (position (delay), juce::Point<float> (80.0f, 0.0f));
    EXPECT_EQ (position (bell), juce::Point<float> (300.0f, 200.0f));

    // For a cluster tag the index is the cluster's number, not a node id.
    const auto tag = put (actionClusterTag, { 600.0f, 600.0f, 60.0f, 20.0f }, 2).bounds.getCentre();
    press (tag);
    drag (tag + juce::Point<float> (0.0f, -6.0f));
    release (tag + juce::Point<float> (0.0f, -6.0f));
    EXPECT_EQ (studio().selectedId, bell); // the cluster's first node
    EXPECT_EQ (position (bell), juce::Point<float> (300.0f, 188.0f));
    EXPECT_EQ (position (lfo), juce::Point<float> (340.0f, 188.0f));

    // Leaves the master's dot as the only target.
    live->areas.clear();
    put (actionMaster, live->nodeRects[0]);
    press (masterAt);
    drag (masterAt + juce::Point<float> (-20.0f, 10.0f));
    release (masterAt + juce::Point<float> (-20.0f, 10.0f));
    EXPECT_EQ (juce::Point<float> (map().mx, map().my), juce::Point<float> (-40.0f, 20.0f));
    // Three gestures, three undo points, whether one node, a cluster or the master moved.
    EXPECT_EQ (undoDepth(), 3);
}

TEST_F (InputTest, ATagOfAClusterThatIsGoneMovesNothing)
{
    // No node is in cluster 9. Id 0 means the master, so a search that finds nothing must not end
    // up dragging the master; hence the check of its position.
    const auto tag = put (actionClusterTag, { 600.0f, 600.0f, 60.0f, 20.0f }, 9).bounds.getCentre();
    press (tag);
    drag (tag + juce::Point<float> (30.0f, 30.0f));
    release (tag + juce::Point<float> (30.0f, 30.0f));
    EXPECT_EQ (juce::Point<float> (map().mx, map().my), juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (undoDepth(), 0);
}

// A unit of drag is worth 0.45 bpm, upwards being faster: 100 units up from 88 give 133, and 2
// units down give 87.1, rounded to 87. The result is held between 45 and 165.
TEST_F (InputTest, TempoDragMovesAFifthOfABeatPerUnitWithinItsLimits)
{
    struct Case { int from; float dy; int bpm; int undoPoints; };
    const Case cases[] = {
        { 88, -100.0f, 133, 1 }, { 88, -1.5f, 88, 0 }, { 88, 2.0f, 87, 1 }, { 88, -1000.0f, 165, 1 },
        { 88, 1000.0f, 45, 1 }, { 100, 10.0f, 96, 1 }, // 100 - 4.5 is halfway: to the even 96
    };
    // With 1.5 units up the rate would give 88.675, rounded to 89. The expected 88 shows that so
    // small a move isn't a drag yet.
    for (const auto& c : cases)
    {
        InputMap t;
        t.map().bpm = c.from;
        const auto at = t.put (actionTempo, { 300.0f, 20.0f, 80.0f, 30.0f }).bounds.getCentre();
        t.press (at);
        // Goes halfway first, so the result must be counted from the tempo at the press; adding
        // both offsets up would move too far.
        t.drag (at + juce::Point<float> (0.0f, c.dy / 2.0f));
        t.drag (at + juce::Point<float> (0.0f, c.dy));
        t.release (at + juce::Point<float> (0.0f, c.dy));
        EXPECT_EQ (t.map().bpm, c.bpm) << c.from << " " << c.dy;
        EXPECT_EQ (t.undoDepth(), c.undoPoints) << c.from << " " << c.dy;
        // Exactly one of the two happens: a drag makes an undo point and opens no menu, a twitch
        // opens the menu and leaves the history alone.
        EXPECT_EQ (t.menus.empty(), c.undoPoints == 1); // a drag is not a click; a twitch is
    }
    // A click opens the tempo menu instead.
    const auto at = put (actionTempo, { 300.0f, 20.0f, 80.0f, 30.0f }).bounds.getCentre();
    click (at);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0].menu.getNumItems(), 21);
}

TEST_F (InputTest, AValueControlClickJumpsToThePointerAndAMacroClickDoesNot)
{
    const juce::Rectangle<float> slider { 100.0f, 800.0f, 108.0f, 12.0f }; // 100 units between the margins
    put (actionVolume, slider);
    // A margin of 4 lies at each end, so x 129 is 25 of 100 units along, which gives 0.25.
    click ({ 129.0f, 806.0f });
    EXPECT_NEAR (map().volume, 0.25f, 1e-6f);
    EXPECT_EQ (undoDepth(), 1);
    click ({ 10.0f + slider.getRight(), 806.0f }); // outside: activates nothing
    EXPECT_NEAR (map().volume, 0.25f, 1e-6f);

    const auto knob = put (actionDensity, { 300.0f, 790.0f, 40.0f, 40.0f }).bounds.getCentre();
    map().density = 0.3f;
    // A click on a knob must neither jump to the pointer nor leave an undo point; the 1 below is
    // still that of the slider.
    click (knob);
    EXPECT_EQ (map().density, 0.3f);
    EXPECT_EQ (undoDepth(), 1);

    // The last argument is the click count. A double click puts the macro back to 0.5, with an
    // undo point of its own.
    press (knob, none, 2);
    release (knob);
    EXPECT_EQ (map().density, 0.5f);
    EXPECT_EQ (studio().status, "Macro reset");
    EXPECT_EQ (undoDepth(), 2);

    // A knob turns by a 133rd per unit upwards.
    press (knob);
    // Both offsets count from the press: 26.6 / 133 is 0.2, so 0.5 becomes 0.7, and the two drags
    // make one undo point.
    drag (knob + juce::Point<float> (0.0f, -13.3f));
    drag (knob + juce::Point<float> (0.0f, -26.6f));
    release (knob + juce::Point<float> (0.0f, -26.6f));
    EXPECT_NEAR (map().density, 0.7f, 1e-5f);
    EXPECT_EQ (undoDepth(), 3);
}

TEST_F (InputTest, CableAmountsOnModulationPortsSpanMinusOneToOne)
{
    map().connect (pad, delay, portAudio, 0.67f);
    map().connect (lfo, bell, portTimbre, 0.4f);
    // The index is the link's place in the map's list, so the connections above must be made in
    // this order.
    put (actionCableAmount, { 100.0f, 700.0f, 108.0f, 12.0f }, 0);
    put (actionCableAmount, { 100.0f, 720.0f, 108.0f, 12.0f }, 1);
    click ({ 129.0f, 706.0f });
    // The pointer is a quarter of the way along, as on the audio cable, but a modulation port maps
    // 0 to 1 onto -1 to 1: 2 x 0.25 - 1 = -0.5.
    click ({ 129.0f, 726.0f });
    EXPECT_NEAR (map().links[0].amount, 0.25f, 1e-6f);
    EXPECT_NEAR (map().links[1].amount, -0.5f, 1e-6f);
}

TEST_F (InputTest, ANarrowControlNeverGivesNaN)
{
    // With margins of 4 at both ends, a width of 8 leaves no span at all and x 104 would give 0 /
    // 0; smaller widths make the span negative.
    for (const float width : { 8.0f, 5.0f, 0.0f })
        for (const float x : { 99.0f, 100.0f, 103.0f, 104.0f, 120.0f })
        {
            InputMap t;
            t.put (actionVolume, { 100.0f, 800.0f, width, 12.0f });
            t.press ({ 100.0f, 806.0f });
            t.drag ({ x, 806.0f });
            t.release ({ x, 806.0f });
            EXPECT_TRUE (std::isfinite (t.map().volume)) << width << " " << x;
            EXPECT_GE (t.map().volume, 0.0f);
            EXPECT_LE (t.map().volume, 1.0f);
        }
}

TEST_F (InputTest, FineDragMovesABaseValueAnEighthHundredthPerUnit)
{
    select (pad);
    const Area row { actionBaseValue, { 1150.0f, 300.0f, 200.0f, 14.0f }, 0 };
    // Null means that the inspector has no value behind this Area, so the test is skipped and
    // doesn't write through the pointer.
    float* field = live->controlValue (row);
    if (field == nullptr)
        GTEST_SKIP() << "the inspector offers no parameter rows in this build";
    *field = 0.5f;
    put (row.action, row.bounds, row.index);
    // Well left of the row's middle at 1250 while the value is 0.5, so a jump to the pointer would
    // show in the result. With Shift only the distance counts: 80 / 800 adds 0.1.
    const juce::Point<float> at { 1200.0f, 306.0f };
    press (at, shift);
    drag (at + juce::Point<float> (80.0f, 0.0f));
    release (at + juce::Point<float> (80.0f, 0.0f), shift);
    EXPECT_NEAR (*live->controlValue (row), 0.6f, 1e-5f);
    EXPECT_EQ (undoDepth(), 1);
}

TEST_F (InputTest, ACableDragConnectsByWhereItIsReleased)
{
    struct Case
    {
        const char* name;
        juce::Point<float> release;
        juce::ModifierKeys mods;
        // The value -2 stands for the bell, whose id isn't known until the case has its own
        // InputMap.
        int to, port; // the new link, or to = -1 for none
        int menuAction; // the menu that opened, 0 none
    };
    const Case cases[] = {
        { "near the press: the connection menu", { 403.0f, 302.0f }, none, -1, 0, actionConnect },
        { "over the master: audio", { 905.0f, 296.0f }, none, 0, portAudio, 0 },
        { "over a node with Shift: its default port", { 700.0f, 515.0f }, shift, -2, portTimbre, 0 },
        { "over a node: the port menu", { 712.0f, 500.0f }, none, -1, 0, actionPortChoice },
        { "over no node: nothing", { 600.0f, 400.0f }, none, -1, 0, 0 },
    };
    // The releases at 515 and 712 lie outside the bell's 20 unit square, which ends 10 from its
    // centre, so a node catches a cable somewhat beyond its own rectangle.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputMap t;
        // Ctrl turns the press on a node into the start of a cable instead of a move.
        t.press (t.padAt, ctrl);
        EXPECT_EQ (t.live->pressedArea.action, actionPortDrag);
        t.drag (c.release);
        t.release (c.release, c.mods);
        const int to = c.to == -2 ? t.bell : c.to;
        if (c.to == -1)
        {
            // Without a link there must be no undo point either, even when a menu is now waiting
            // for a choice.
            EXPECT_TRUE (t.map().links.empty());
            EXPECT_EQ (t.undoDepth(), 0);
        }
        else
        {
            ASSERT_EQ (t.map().links.size(), 1u);
            EXPECT_EQ (t.map().links[0].from, t.pad);
            EXPECT_EQ (t.map().links[0].to, to);
            EXPECT_EQ (t.map().links[0].port, c.port);
        }
        if (c.menuAction == 0)
            EXPECT_TRUE (t.menus.empty());
        else
        {
            ASSERT_EQ (t.menus.size(), 1u);
            EXPECT_TRUE (t.live->menuOpen);
        }
        if (c.menuAction == actionPortChoice)
        {
            // Item n of the port menu connects on its port.
            const auto entries = test::entriesOf (t.menus[0].menu);
            const auto timbre = test::findEntry (entries, "Timbre");
            ASSERT_TRUE (timbre.has_value());
            // Calls back as the menu would with the chosen item. Only now is the link made, and
            // menuOpen has to be cleared so that input works again.
            t.menus[0].done (timbre->id);
            ASSERT_EQ (t.map().links.size(), 1u);
            EXPECT_EQ (t.map().links[0].to, t.bell);
            EXPECT_EQ (t.map().links[0].port, portTimbre);
            EXPECT_FALSE (t.live->menuOpen);
        }
    }
}

TEST_F (InputTest, WhileTheDialogIsOpenOrARunBuildsReleasesActOnlyThroughPerform)
{
    for (const bool dialog : { true, false })
    {
        InputMap t;
        if (dialog)
            t.live->dialogOpen = true;
        else
        {
            t.live->job.busy = true;
            t.live->job.workingMap = t.map();
        }
        // Stored while the tempo is still 88, so a recall would show as a change from 140.
        t.studio().storedMaps[0] = t.map();
        t.map().bpm = 140;
        const auto slot = t.put (actionSnapshot, { 500.0f, 20.0f, 30.0f, 30.0f }, 0).bounds.getCentre();
        t.click (slot);
        EXPECT_EQ (t.map().bpm, 140); // no recall

        // The pressed Area is set by hand, so that the release meets a cable drag already under
        // way. Over the master it would otherwise connect at once.
        t.live->pressedArea = { actionPortDrag, t.live->nodeRects[t.pad], t.pad };
        t.release (t.masterAt);
        EXPECT_TRUE (t.map().links.empty());
        EXPECT_EQ (t.undoDepth(), 0);
    }
}

TEST_F (InputTest, RightClicksOpenTheMenuOfWhatIsUnderThePointer)
{
    const auto right = juce::ModifierKeys::rightButtonModifier;
    // The right button selects the node but must leave no pressed Area behind, or later movement
    // would drag it.
    press (bellAt, none, 1, right);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (studio().selectedId, bell);
    EXPECT_EQ (test::topTexts (menus[0].menu)[0], clusterName (2) + " / Soft Bell");
    EXPECT_EQ (live->pressedArea.action, actionNone);
    // Zero closes the menu without a choice. Each menu is closed before the next press, as an open
    // one holds back other input.
    menus[0].done (0);
    EXPECT_FALSE (live->menuOpen);

    press ({ 200.0f, 600.0f }, none, 1, right);
    EXPECT_EQ (test::topTexts (menus[1].menu)[0], "Add here");
    menus[1].done (0);
    press (masterAt, none, 1, right);
    EXPECT_EQ (test::topTexts (menus[2].menu)[0], "Master");
    menus[2].done (0);
    // The menu of a tag works on the cluster's first node, here the pad, so the selection has to
    // move there from the master.
    const auto tag = put (actionClusterTag, { 600.0f, 600.0f, 60.0f, 20.0f }, 1).bounds.getCentre();
    press (tag, none, 1, right);
    EXPECT_EQ (studio().selectedId, pad);
    EXPECT_EQ (test::topTexts (menus[3].menu)[0], "Add Omnisphere cluster");
}

TEST_F (InputTest, DoubleClickOnTheMapFitsAndMiddleButtonPans)
{
    live->zoom = 3.5f;
    // Fitting is judged by an upper bound only: from 3.5 the zoom has to come down below 2.41.
    press ({ 200.0f, 600.0f }, none, 2);
    release ({ 200.0f, 600.0f });
    EXPECT_LT (live->zoom, 2.41f);

    // The fit changed the view, so both values are set again to give the pan a known start.
    live->viewCentre = {};
    live->zoom = 0.5f;
    // The middle button pans even on a node. The view centre moves against the pointer, divided by
    // the zoom: 50 right and 25 up become -100 and 50, and the pad stays.
    press (padAt, none, 1, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (live->pressedArea.action, actionMap);
    drag (padAt + juce::Point<float> (50.0f, -25.0f));
    EXPECT_EQ (live->viewCentre, juce::Point<float> (-100.0f, 50.0f));
    EXPECT_EQ (position (pad), juce::Point<float> (0.0f, 0.0f));
}

TEST_F (InputTest, StageVoiceDragPlacesTheVoiceAroundTheListener)
{
    // The listener sits at 119, map bottom - 166 = 598.
    put (actionStageVoice, { 100.0f, 560.0f, 40.0f, 40.0f }, bell);
    press ({ 119.0f, 580.0f });
    // About 1.4 units from the press, so below the threshold that node drags use as well.
    drag ({ 120.0f, 581.0f }); // under 3 units: nothing yet
    EXPECT_EQ (undoDepth(), 0);
    // Right of the listener is azimuth 0.75 and straight ahead is 0.5. The first 15 units from the
    // listener count as distance 0 and the next 65 span 0 to 1, so 40 units give 25 / 65.
    drag ({ 119.0f + 40.0f, 598.0f }); // straight right at 40
    EXPECT_NEAR (node (bell).p.azimuth, 0.75f, 1e-6f);
    EXPECT_NEAR (node (bell).p.distance, 25.0f / 65.0f, 1e-6f);
    // At 200 units the distance is held at 1, while the direction is still followed.
    drag ({ 119.0f, 598.0f - 200.0f }); // far ahead
    EXPECT_NEAR (node (bell).p.azimuth, 0.5f, 1e-6f);
    EXPECT_EQ (node (bell).p.distance, 1.0f);
    release ({ 119.0f, 398.0f });
    EXPECT_EQ (undoDepth(), 1);
    EXPECT_EQ (studio().status, "Headphone stage   /   Soft Bell");
}

TEST_F (InputTest, TheWheelKeepsZoomAndCameraWithinTheirLimits)
{
    // More notches than needed, so that the limit itself is reached; it is compared exactly
    // because a clamped value carries no rounding.
    for (int i = 0; i < 40; ++i)
        wheel ({ 500.0f, 400.0f }, 1.0f);
    EXPECT_EQ (live->zoom, 3.8f);
    // The way down is much longer than the way up, from 3.8 to 0.035, hence twice as many notches.
    for (int i = 0; i < 80; ++i)
        wheel ({ 500.0f, 400.0f }, -1.0f);
    EXPECT_EQ (live->zoom, 0.035f);

    live->view3d = true;
    // In 3-D the wheel moves the camera instead: upwards goes nearer, down to 0.042, and downwards
    // farther, up to 7.
    for (int i = 0; i < 40; ++i)
        wheel ({ 500.0f, 400.0f }, 1.0f);
    EXPECT_EQ (live->camera.distance, 0.042f);
    for (int i = 0; i < 40; ++i)
        wheel ({ 500.0f, 400.0f }, -1.0f);
    EXPECT_EQ (live->camera.distance, 7.0f);

    live->inspectorScrollMax = 300.0f;
    // At x 1300 the pointer is right of the map, so the wheel scrolls the inspector. One notch
    // gives 205, a second would pass the maximum and stops at 300, and three back stop at 0.
    wheel ({ 1300.0f, 400.0f }, -1.0f);
    EXPECT_EQ (live->inspectorScroll, 205.0f);
    wheel ({ 1300.0f, 400.0f }, -1.0f);
    EXPECT_EQ (live->inspectorScroll, 300.0f);
    wheel ({ 1300.0f, 400.0f }, 3.0f);
    EXPECT_EQ (live->inspectorScroll, 0.0f);
}

TEST_F (InputTest, ThreeDimensionalDragsOrbitOrPan)
{
    live->view3d = true;
    live->areas.clear();
    put (action3dBackground, live->mapRect);
    press ({ 500.0f, 400.0f });
    // 100 units to the right turn the yaw by -0.6. The long way up runs into the pitch limit of
    // -1.54, just short of straight up or down at about 1.57.
    drag ({ 600.0f, 400.0f - 1000.0f });
    EXPECT_NEAR (live->camera.yaw, -0.6f, 1e-5f);
    EXPECT_EQ (live->camera.pitch, -1.54f);
    release ({ 600.0f, -600.0f });

    // The pan follows the camera's yaw, so it is reset to make sideways fall on the x axis alone.
    live->camera = {};
    press ({ 500.0f, 400.0f }, shift);
    drag ({ 500.0f + 100.0f, 400.0f });
    // World units per screen unit, worked out from the map's height so that the expected pan holds
    // for the rig's window size.
    const float m = 2.16f / (live->mapRect.getHeight() * 0.97f);
    EXPECT_NEAR (live->camera.targetX, -m * 100.0f, 1e-5f); // yaw 0: sideways along -x
    EXPECT_NEAR (live->camera.targetZ, 0.0f, 1e-6f);
}

namespace
{
struct KeyCase
{
    const char* name;
    int code;
    juce::ModifierKeys mods;
    // Sets the state before the key; it may be empty.
    std::function<void (InputMap&)> before;
    // What keyPressed must return: false passes the key on to others.
    bool used;
    // Checked after the key. For keys that aren't used it often shows that nothing happened.
    std::function<bool (InputMap&)> holds;
};
}

TEST_F (InputTest, KeysFollowTheirPrecedence)
{
    // Letters are given in both cases, since the key code may arrive either way. An open menu, a
    // pressed Area and the dialog each hold letters back, while Esc still works with the dialog
    // open. For C the expected centre is the middle of the bell at 300 and the lfo at 340.
    const KeyCase cases[] = {
        { "Esc cancels a run even with the dialog closed", juce::KeyPress::escapeKey, none,
          [] (InputMap& t) { t.live->job.busy = true; t.live->job.workingMap = t.map(); }, true,
          [] (InputMap& t) { return ! t.live->job.busy && t.studio().status == "Cancelled / Live map unchanged"; } },
        { "Esc closes the dialog", juce::KeyPress::escapeKey, none, [] (InputMap& t) { t.live->dialogOpen = true; }, true,
          [] (InputMap& t) { return ! t.live->dialogOpen; } },
        { "Esc closes the sound panel", juce::KeyPress::escapeKey, none, [] (InputMap& t) { t.live->soundPanelOpen = true; },
          true, [] (InputMap& t) { return ! t.live->soundPanelOpen; } },
        { "Esc otherwise is not used", juce::KeyPress::escapeKey, none, {}, false, [] (InputMap&) { return true; } },
        { "a letter while a menu is open", 't', none, [] (InputMap& t) { t.live->menuOpen = true; }, false,
          [] (InputMap& t) { return ! t.live->soundPanelOpen; } },
        { "a letter while an Area is pressed", 't', none,
          [] (InputMap& t) { t.live->pressedArea = { actionMap, t.live->mapRect, 0 }; }, false,
          [] (InputMap& t) { return ! t.live->soundPanelOpen; } },
        { "a letter with the dialog open", 't', none, [] (InputMap& t) { t.live->dialogOpen = true; }, false,
          [] (InputMap& t) { return ! t.live->soundPanelOpen; } },
        { "T opens the sound panel", 't', none, {}, true, [] (InputMap& t) { return t.live->soundPanelOpen; } },
        { "Ctrl + Z undoes", 'z', ctrl, [] (InputMap& t) { t.studio().pushUndo(); t.map().bpm = 120; }, true,
          [] (InputMap& t) { return t.map().bpm == 88 && t.studio().status == "Change undone"; } },
        { "Ctrl + Shift + Z redoes", 'Z', ctrl.withFlags (juce::ModifierKeys::shiftModifier),
          [] (InputMap& t) { t.studio().pushUndo(); t.map().bpm = 120; t.studio().undoRedo (false); }, true,
          [] (InputMap& t) { return t.map().bpm == 120 && t.studio().status == "Change restored"; } },
        { "Ctrl + Y redoes", 'y', ctrl, [] (InputMap& t) { t.studio().pushUndo(); t.map().bpm = 120; t.studio().undoRedo (false); },
          true, [] (InputMap& t) { return t.map().bpm == 120; } },
        { "another Ctrl key is not used", 'q', ctrl, {}, false, [] (InputMap&) { return true; } },
        { "Ctrl + T is not T", 't', ctrl, {}, false, [] (InputMap& t) { return ! t.live->soundPanelOpen; } },
        { "Ctrl + K before playing", 'k', ctrl, {}, true,
          [] (InputMap& t) { return t.studio().status == "Play first to capture recent audio" && t.choosers.empty(); } },
        { "Ctrl + S opens the save chooser", 's', ctrl, {}, true,
          [] (InputMap& t) { return t.choosers.size() == 1 && t.choosers[0].choice.action == actionSaveSession; } },
        { "Ctrl + O opens the open chooser", 'o', ctrl, {}, true,
          [] (InputMap& t) { return t.choosers.size() == 1 && t.choosers[0].choice.title == "Open"; } },
        { "1 stores slot 0", '1', none, {}, true, [] (InputMap& t) { return ! t.studio().storedMaps[0].nodes.empty(); } },
        { "4 recalls slot 3", '4', none,
          [] (InputMap& t) { t.studio().storedMaps[3] = t.map(); t.studio().storedMaps[3].bpm = 99; }, true,
          [] (InputMap& t) { return t.map().bpm == 99; } },
        { "Shift + 2 arrives as a symbol and overwrites slot 1", '@', shift,
          [] (InputMap& t)
          {
              t.studio().storedMaps[1] = t.map();
              // The slot gets 99 and the live map stays at 88, so an overwrite leaves 88 in both,
              // while a recall would bring 99 into the map.
              t.studio().storedMaps[1].bpm = 99;
              // The symbol that Shift + 2 gives depends on the keyboard layout, so the digit is
              // found by asking which key is held down. The next case holds none, and its symbol
              // does nothing.
              t.keysDown = { '2' };
          },
          true, [] (InputMap& t) { return t.studio().storedMaps[1].bpm == 88 && t.map().bpm == 88; } },
        { "a symbol without its digit key is not used", '"', shift, {}, false,
          [] (InputMap& t) { return t.studio().storedMaps[1].nodes.empty(); } },
        { "5 is no slot", '5', none, {}, false, [] (InputMap&) { return true; } },
        { "D shows the 3-D view", 'd', none, {}, true, [] (InputMap& t) { return t.live->view3d; } },
        { "D in 3-D goes back", 'd', none, [] (InputMap& t) { t.live->view3d = true; }, true,
          [] (InputMap& t) { return ! t.live->view3d; } },
        { "D in 3-D with the sound panel stays 3-D", 'd', none,
          [] (InputMap& t) { t.live->view3d = true; t.live->soundPanelOpen = true; }, true,
          [] (InputMap& t) { return t.live->view3d && ! t.live->soundPanelOpen; } },
        { "F fits the map", 'f', none, [] (InputMap& t) { t.live->zoom = 3.7f; }, true,
          [] (InputMap& t) { return t.live->zoom < 2.41f; } },
        { "F in 3-D resets the camera", 'f', none, [] (InputMap& t) { t.live->view3d = true; t.live->camera.yaw = 2.0f; },
          true, [] (InputMap& t) { return t.live->camera.yaw == 0.0f; } },
        { "C without a selection is not used", 'c', none, [] (InputMap& t) { t.select (0); }, false,
          [] (InputMap&) { return true; } },
        { "C fits the selected cluster", 'c', none, [] (InputMap& t) { t.select (t.bell); }, true,
          [] (InputMap& t) { return t.live->viewCentre == juce::Point<float> (320.0f, 200.0f); } },
        { "Shift + G opens the dialog", 'G', shift, {}, true, [] (InputMap& t) { return t.live->dialogOpen; } },
        { "L locks the selection", 'l', none, [] (InputMap& t) { t.select (t.bell); }, true,
          [] (InputMap& t) { return t.node (t.bell).p.locked; } },
        { "M mutes the selection", 'M', none, [] (InputMap& t) { t.select (t.bell); }, true,
          [] (InputMap& t) { return t.node (t.bell).p.mute; } },
        { "X is not used", 'x', none, {}, false, [] (InputMap&) { return true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputMap t;
        // Calling an empty std::function would throw.
        if (c.before)
            c.before (t);
        // The key goes in by code and modifiers with no text character, so the handler has to
        // decide from these two.
        EXPECT_EQ (t.live->keyPressed (juce::KeyPress (c.code, c.mods, 0)), c.used);
        EXPECT_TRUE (c.holds (t));
    }
}
