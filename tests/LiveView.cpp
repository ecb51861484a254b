/*
 * Drives the main view by hand, with no display and no audio device: layout, hit testing, hints,
 * cursors, painting, the first map, generation, recording, meters and dropped files. A test
 * typically builds a Live, writes straight into the state it shares with its studio, job and
 * engine, then calls timerCallback, refreshMeters or a paint and reads that state back. Painting
 * registers the areas that clicks are resolved against, and the timer steps the generation job and
 * watches the recording. Impossible starting values, such as a far-off view centre, show whether a
 * step really happened.
 */
#include "engine/Sound.h"
#include "interface/Live.h"
#include "interface/look/TextRecorder.h"
#include "libraries/Omnisphere.h"
#include "map/SessionFile.h"
#include "support/GenerationRig.h"
#include "support/StandinPlugin.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace korvel;

namespace
{
// A view without audio whose generation job draws from the fixture library through the fake
// Omnisphere, as the generation tests do.
struct GeneratingLive
{
    // Constructing this already makes a first map, before the body below can point the studio at
    // the fixture library. The body therefore has to replace state rather than prepare it.
    Live live { false };

    GeneratingLive()
    {
        // Seeded after construction, so whatever the first map drew from the generator has no
        // influence on the runs a test starts later.
        live.studio.random.setSeed (4711);
        live.studio.omni = {}; // the first map scanned the machine's (empty) library
        // Has to follow the reset above, which replaces the whole object and would wipe a root set
        // earlier.
        live.studio.omni.root = rig::standardLibrary();
        test::FakeOmnisphereFormat::addTo (live.studio.pluginFormats);
        live.studio.probe.unavailable = true;
        live.setSize (1600, 900);
    }
};

// Renders the whole component into an off-screen image that is then thrown away; callers want the
// side effects, namely the areas, node rectangles and recorded texts. Give the view a size first,
// since the image takes its dimensions from it.
void paintInto (Live& live)
{
    juce::Image image (juce::Image::ARGB, live.getWidth(), live.getHeight(), true);
    juce::Graphics g (image);
    live.paintEntireComponent (g, false);
}

// Hands the stream over to the reader, which owns it from then on. The final true makes JUCE
// delete the stream if it turns out not to be a WAV, in which case the result is null.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
}

TEST (LiveView, LayoutFollowsTheWindowSize)
{
    struct Case { int w, h; float scale, logicalW, logicalH, inspector; };
    // Below a width of 1170 the scale is width / 1170, otherwise 1, and the logical size is the
    // window divided by that scale: 585 x 715 gives 0.5 and thus 1170 x 1430. The inspector takes
    // 21.7% of the logical width, rounded to whole units and held between 288 and 370: 1600 *
    // 0.217 = 347.2 becomes 347.
    const Case cases[] = {
        { 1170, 715, 1.0f, 1170.0f, 715.0f, 288.0f },   // 253.9 is raised to the minimum
        { 585, 715, 0.5f, 1170.0f, 1430.0f, 288.0f },
        { 940, 620, 940.0f / 1170.0f, 1170.0f, 620.0f * 1170.0f / 940.0f, 288.0f },
        { 1600, 900, 1.0f, 1600.0f, 900.0f, 347.0f },   // 347.2
        { 1620, 900, 1.0f, 1620.0f, 900.0f, 352.0f },   // 351.54 rounds up
        { 2000, 1200, 1.0f, 2000.0f, 1200.0f, 370.0f }, // 434 is held at the maximum
    };
    for (const auto& c : cases)
    {
        View view;
        // Cleared so that the last check in this loop can only pass if the resize itself asks for
        // a new fit.
        view.fitPending = false;
        view.setSize (c.w, c.h);
        EXPECT_FLOAT_EQ (view.uiScale, c.scale) << c.w << "x" << c.h;
        EXPECT_NEAR (view.logicalSize.x, c.logicalW, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR (view.logicalSize.y, c.logicalH, 0.01f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ (view.inspectorWidth, c.inspector) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ (view.bottomBarHeight, 120.0f);
        // The map starts 109 below the top and ends above the bottom bar, so 109 + 120 = 229 is
        // lost in height. At 1600 x 900 that leaves 1253 x 671.
        EXPECT_EQ (view.mapRect, juce::Rectangle<float> (0.0f, 109.0f, view.logicalSize.x - c.inspector,
                                                          view.logicalSize.y - 229.0f));
        EXPECT_TRUE (view.fitPending);
    }

    // A window with no width or height keeps its last layout: no division by zero.
    for (auto [w, h] : { std::pair { 0, 700 }, std::pair { 900, 0 }, std::pair { 0, 0 } })
    {
        View view;
        // A valid layout comes first, so there is something to keep. 1400 lies above 1170, which
        // is why the scale is expected to stay at 1 afterwards.
        view.setSize (1400, 800);
        const auto before = view.mapRect;
        view.setSize (w, h);
        EXPECT_FLOAT_EQ (view.uiScale, 1.0f);
        EXPECT_EQ (view.mapRect, before);
        EXPECT_TRUE (std::isfinite (view.logicalSize.x) && std::isfinite (view.logicalSize.y));
    }
}

TEST (LiveView, HitTestTakesTheTopmostAreaAndLeavesOutRightAndBottomEdges)
{
    // The list is in paint order, so a later entry lies on top. Areas 12 and 43 overlap between 20
    // and 30 on both axes, and both lie inside 55.
    const std::vector<Area> areas = { { 55, { 0, 0, 100, 100 }, 0 }, { 12, { 10, 10, 20, 20 }, 7 },
                                      { 43, { 20, 20, 20, 20 }, 7 } };
    struct Case { float x, y; int action; };
    // At (25, 25) all three areas match and the last one, 43, wins. At (30, 15) the point is on
    // the right edge of 12, which no longer belongs to it, so 55 underneath answers. (100, 50) is
    // on the right edge of 55 itself and hits nothing, which is reported as action 0.
    for (const Case& c : { Case { 5, 5, 55 }, Case { 10, 10, 12 }, Case { 25, 25, 43 }, Case { 29.9f, 15, 12 },
                           Case { 30, 15, 55 }, Case { 15, 30, 55 }, Case { 40, 40, 55 }, Case { 100, 50, 0 },
                           Case { -1, -1, 0 } })
        EXPECT_EQ (areaAt (areas, { c.x, c.y }).action, c.action) << c.x << "," << c.y;
    // With no areas the result is still a usable Area, with action 0 and empty bounds, so callers
    // need no separate check for a missing hit.
    EXPECT_EQ (areaAt ({}, { 1, 1 }).action, 0);
    EXPECT_TRUE (areaAt ({}, { 1, 1 }).bounds.isEmpty());
}

TEST (LiveView, HintsAndCursors)
{
    Live live (false);
    const std::set<int> withHint = { 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 18, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                     40, 41, 42, 43, 47, 50, 51, 54, 55, 60, 61, 65, 70, 71, 72, 73, 74, 75, 83,
                                     84, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 101, 104, 105, 106, 107, 108,
                                     110, 119 };
    // Walks every code below actionCount in both directions: a code in the set must have a hint
    // and a code outside it must not. Giving an action a hint, or taking one away, therefore means
    // editing the set as well.
    for (int code = 0; code < actionCount; ++code)
        EXPECT_EQ (live.hint ({ code, {}, 0 }).isNotEmpty(), withHint.count (code) == 1) << code;

    EXPECT_EQ (live.hint ({ 2, {}, 0 }), "Open a .korvel session  /  Ctrl + O");
    EXPECT_EQ (live.hint ({ 12, {}, 0 }),
               "Right-click for node actions   /   Ctrl + drag to connect   /   Shift + drag to move cluster");
    EXPECT_EQ (live.hint ({ 51, {}, 0 }), "Fit graph   /   F");
    EXPECT_EQ (live.hint ({ 97, {}, 0 }),
               "Save up to two minutes of recent master audio and the current session   /   Ctrl + K");

    // Computed hints: recording, the Surprise palette, an empty or stored snapshot slot.
    EXPECT_EQ (live.hint ({ 7, {}, 0 }), "Record the master to a stereo 24-bit WAV");
    live.recording = true;
    EXPECT_EQ (live.hint ({ 7, {}, 0 }), "Finish recording and keep playing");
    // This hint is put together from the palette stored in the map, so changing scope or amount
    // must change the text without any repaint.
    live.map->palette.scope = 1;
    live.map->palette.amount = 25;
    EXPECT_EQ (live.hint ({ 40, {}, 0 }), "Patches  /  25% of eligible clusters  /  G");
    EXPECT_EQ (live.hint ({ 47, {}, 2 }), "Click to store a snapshot until Korvel closes");
    // Fills slot 2 only. The Area's index selects the slot, so the hint for slot 2 changes while
    // slot 1 must still offer to store.
    live.studio.snapshot (2, false);
    EXPECT_EQ (live.hint ({ 47, {}, 2 }), "Click to recall. Shift + click to overwrite");
    EXPECT_EQ (live.hint ({ 47, {}, 1 }), "Click to store a snapshot until Korvel closes");

    using C = juce::MouseCursor;
    struct Case { int action; C::StandardCursorType cursor; };
    for (const Case& c : { Case { 0, C::NormalCursor }, Case { 8, C::UpDownResizeCursor }, Case { 29, C::UpDownResizeCursor },
                           Case { 33, C::UpDownResizeCursor }, Case { 50, C::DraggingHandCursor },
                           Case { 55, C::DraggingHandCursor }, Case { 28, C::LeftRightResizeCursor },
                           Case { 93, C::LeftRightResizeCursor }, Case { 94, C::LeftRightResizeCursor },
                           Case { 95, C::LeftRightResizeCursor }, Case { 6, C::PointingHandCursor },
                           Case { 12, C::PointingHandCursor }, Case { 34, C::PointingHandCursor } })
        EXPECT_EQ (live.cursorFor ({ c.action, { 0, 0, 10, 10 }, 0 }), c.cursor) << c.action;
    // A cable amount is a value control only for a cable that exists.
    ASSERT_FALSE (live.map->links.empty());
    EXPECT_EQ (live.cursorFor ({ 60, {}, 0 }), C::LeftRightResizeCursor);
    // Valid link indices end at size() - 1, so size() is the first one without a cable. The action
    // is the same as in the line before; only the index makes the cursor fall back to the pointing
    // hand.
    EXPECT_EQ (live.cursorFor ({ 60, {}, (int) live.map->links.size() }), C::PointingHandCursor);
}

// Without Omnisphere the view starts on the built-in "Ambient Dub" scene, which cannot be
// undone; with the plug-in and a library it generates the Omnisphere map.
TEST (LiveView, FirstMapDependsOnOmnisphere)
{
    const test::TempFolder empty ("korvel-first-map");
    (empty / "vst3").createDirectory();
    (empty / "library").createDirectory();
    test::StandinFolder standin;
    ASSERT_TRUE (standin.ready()) << "the Omnisphere stand-in was not built";

    struct Case { const char* name; juce::File vst3, library; bool available; };
    const Case cases[] = {
        { "neither", empty / "vst3", empty / "library", false },
        { "plug-in without library", standin.folder, empty / "library", false },
        { "library without plug-in", empty / "vst3", rig::standardLibrary(), false },
        { "both", standin.folder, rig::standardLibrary(), true },
    };
    for (const auto& c : cases)
    {
        // Both variables must be set before the view is constructed, because the constructor
        // chooses the first map. They are scoped to one pass, so the next case does not inherit
        // these paths.
        const test::ScopedEnvironment vst3 ("KORVEL_VST3_PATH", c.vst3.getFullPathName());
        const test::ScopedEnvironment library ("KORVEL_OMNISPHERE_LIBRARY", c.library.getFullPathName());
        Live live (false);
        EXPECT_FALSE (live.map->nodes.empty()) << c.name << ": " << live.studio.status;
        // The first map leaves no undo step on either path, so a user cannot undo back to a state
        // before it.
        EXPECT_TRUE (live.studio.undoStack.empty()) << c.name;
        const auto patches = std::count_if (live.map->nodes.begin(), live.map->nodes.end(),
                                            [] (const Node& node) { return node.isOmnisphere(); });
        if (c.available)
        {
            // The scene number tells the two paths apart: 5 for the generated Omnisphere map, 0
            // for the built-in one. The patch count confirms it from the nodes themselves.
            EXPECT_EQ (live.map->scene, 5) << c.name;
            EXPECT_GT (patches, 0) << c.name;
            EXPECT_FALSE (live.studio.status.startsWith (omnisphere::unavailableText)) << c.name;
        }
        else
        {
            EXPECT_EQ (live.map->scene, 0) << c.name;
            EXPECT_EQ (patches, 0) << c.name;
            EXPECT_TRUE (live.studio.status.startsWith ("Omnisphere 3 or STEAM library unavailable   /   "))
                << c.name << ": " << live.studio.status;
        }
    }
}

// A seed given to the view comes before its first map: two views of one seed start on the same
// map, so a run that starts from it can be repeated.
TEST (LiveView, SeededFirstMapRepeats)
{
    test::StandinFolder standin;
    ASSERT_TRUE (standin.ready()) << "the Omnisphere stand-in was not built";
    const test::ScopedEnvironment library ("KORVEL_OMNISPHERE_LIBRARY", rig::standardLibrary().getFullPathName());

    // The whole document: every node's fields, sound and place, every link.
    auto document = [] (const Live& live) { return createSessionXml (*live.map)->toString(); };
    // The second argument is the seed. It has to go in through the constructor, because the first
    // map is made there and a seed set afterwards would come too late.
    Live first (false, 619), second (false, 619);
    // Guards the comparison below: had generation failed, two views with the same built-in map
    // would match and prove nothing about the seed. The run is already over when the constructor
    // returns.
    ASSERT_TRUE (first.job.succeeded) << first.studio.status;
    ASSERT_FALSE (first.map->nodes.empty());
    EXPECT_EQ (document (first), document (second));
    EXPECT_EQ (first.studio.selectedId, second.studio.selectedId);
}

// Painted without a display: the canvas, the play button and one node Area per node, every
// code a defined one, all within the view or empty.
TEST (LiveView, PaintRegistersTheMapAndItsNodes)
{
    Live live (false);
    live.setSize (1600, 900);
    // Must exist before the paint, as it collects the texts drawn during its lifetime.
    TextRecorder texts;
    paintInto (live);
    ASSERT_FALSE (live.areas.empty());
    // Areas are compared in logical units, not window pixels; the two differ as soon as the scale
    // drops below 1.
    const juce::Rectangle<float> bounds { 0.0f, 0.0f, live.logicalSize.x, live.logicalSize.y };
    for (const auto& area : live.areas)
    {
        EXPECT_TRUE (area.action > 0 && area.action < actionCount && ! isFreeAction (area.action)) << area.action;
        // Controls scrolled out of the inspector keep an empty Area, which nothing hits.
        EXPECT_TRUE (bounds.intersects (area.bounds) || area.bounds.isEmpty()) << area.action;
    }
    auto registered = [&] (int action, int index)
    {
        return std::any_of (live.areas.begin(), live.areas.end(),
                            [&] (const Area& a) { return a.action == action && a.index == index; });
    };
    EXPECT_TRUE (registered (actionMap, 0));
    EXPECT_TRUE (registered (actionPlay, 0));
    for (const auto& node : live.map->nodes)
    {
        // A node's Area carries the node's id as its index, not its position in the list, and
        // nodeRects is keyed by the same id. The centre must lie within the map, which holds only
        // if the view has been fitted to the nodes.
        EXPECT_TRUE (registered (actionNode, node.p.id)) << node.p.id;
        EXPECT_TRUE (live.mapRect.contains (live.nodeRects.at (node.p.id).getCentre())) << node.p.id;
    }
    EXPECT_FALSE (live.fitPending);
    EXPECT_FALSE (texts.texts.empty());

    // An emptied map offers the generate button instead.
    live.clearMap();
    // A second paint must leave the areas of the new picture only. A node Area left from the first
    // paint would let a click reach a node that is gone.
    paintInto (live);
    EXPECT_TRUE (registered (actionGenerateDialog, 0));
    EXPECT_FALSE (std::any_of (live.areas.begin(), live.areas.end(), [] (const Area& a) { return a.action == actionNode; }));
}

// The timer's autonomy runs only while nothing of the user's is going on.
TEST (LiveView, AutonomyRunsOnlyWhenIdle)
{
    struct Case { const char* name; std::function<void (Live&)> busy; };
    // The idle case is the control: it shows that autonomy does run under this setup, so the other
    // cases are held back by their one changed field and nothing else.
    const Case cases[] = {
        { "idle", [] (Live&) {} },
        { "dialog open", [] (Live& l) { l.dialogOpen = true; } },
        { "area pressed", [] (Live& l) { l.pressedArea = { actionMap, { 0, 0, 10, 10 }, 0 }; } },
        { "menu open", [] (Live& l) { l.menuOpen = true; } },
        { "file chooser open", [] (Live& l) { l.fileChooser = std::make_unique<juce::FileChooser> ("Open"); } },
    };
    for (const auto& c : cases)
    {
        Live live (false);
        live.setSize (1600, 900);
        live.map->autonomy = 0; // the clock moves on, the map stays
        live.engine->playing = true;
        // Makes the next autonomous step due at once. A step moves this time forward, so a value
        // above zero after the tick is the sign that it ran.
        live.studio.nextAutonomy = 0.0;
        c.busy (live);
        live.timerCallback();
        const bool ran = live.studio.nextAutonomy > 0.0;
        EXPECT_EQ (ran, std::string (c.name) == "idle") << c.name;
    }
}

// A finished run fits the view for a new map, an added cluster or a full randomize, never for a
// narrower randomize or a run placed at a forced position; it highlights its clusters and
// clears what pointed into the old map.
TEST (LiveView, FinishedGenerationFitsByItsKind)
{
    struct Case { const char* name; int mode, scope; bool forced, fits; };
    const Case cases[] = {
        { "new map", generateNewMap, 0, false, true },
        { "add cluster", generateAddCluster, 1, false, true },
        { "randomize everything", generateRandomize, 0, false, true },
        { "randomize patches", generateRandomize, 1, false, false },
        { "add at a forced position", generateAddCluster, 0, true, false },
    };
    for (const auto& c : cases)
    {
        GeneratingLive rig;
        auto& live = rig.live;
        // An Omnisphere map to randomize.
        live.job.start (rig::paletteOf (3), generateNewMap);
        // Runs the preparatory job to its end by hand, without the timer, so that the run under
        // test is the one the timer finishes.
        while (live.job.busy)
            live.job.step (false);
        ASSERT_TRUE (live.job.succeeded) << live.studio.status;
        auto palette = rig::paletteOf (2);
        palette.scope = c.scope;
        palette.amount = 100;
        ASSERT_TRUE (live.generate (palette, c.mode)) << c.name;
        if (c.forced)
        {
            // Set after generate has started the job and before the first tick, so the position is
            // in place when the timer finishes the run.
            live.job.forcedPosition = { 900.0f, 900.0f };
            live.job.forcedPositionSet = true;
        }
        live.fitPending = false;
        live.viewCentre = { 50000.0f, 50000.0f }; // far away: no fit by the node-count rule
        live.areas = { { actionNode, { 0, 0, 5, 5 }, 1 } };
        live.pressedArea = { actionMap, { 0, 0, 5, 5 }, 0 };
        // The limit of 200 ticks turns a job that never ends into a failed check instead of a
        // hanging test.
        for (int tick = 0; tick < 200 && live.job.busy; ++tick)
        {
            // Written again before each tick because nobody knows in advance which tick finishes
            // the run. Whichever it is, it finds a stale press and a stale hint to clear.
            live.pressedArea = { actionMap, { 0, 0, 5, 5 }, 0 };
            live.hoverHint = "old";
            live.timerCallback();
        }
        ASSERT_FALSE (live.job.busy) << c.name;
        ASSERT_TRUE (live.job.succeeded) << c.name << ": " << live.studio.status;
        // The far-off centre serves as a marker: if it is unchanged, no fit took place. Only the
        // cases marked as fitting may move it.
        EXPECT_EQ (live.viewCentre != juce::Point<float> (50000.0f, 50000.0f), c.fits) << c.name;
        EXPECT_EQ (live.changedClusters, live.job.targets) << c.name;
        // The highlight ends at a point on the millisecond clock, and more than five seconds of it
        // must remain here.
        EXPECT_GT (live.highlightUntil, juce::Time::getMillisecondCounterHiRes() + 5000.0) << c.name;
        EXPECT_EQ (live.pressedArea.action, actionNone) << c.name;
        EXPECT_TRUE (live.hoverHint.isEmpty()) << c.name;
        EXPECT_EQ (live.lastNodeCount, (int) live.map->nodes.size()) << c.name;
    }
}

// A recording rolls over into numbered siblings (JUCE 7 writes them "Take(2).wav"); a vanished writer or an unopenable next file
// ends it with a status text.
TEST (LiveView, RecordingRollsOverAndStops)
{
    const test::TempFolder folder ("korvel-rollover");
    Live live (false);
    live.rolloverFrames = 48000.0; // one second at the engine's rate
    // Brings the view and the engine into the state of a recording that begins at second 0. The
    // published time goes back to zero too; otherwise the second use, after 5.0 seconds, would be
    // due for a roll-over at once.
    auto start = [&] (const juce::File& file)
    {
        live.recordingFile = file;
        live.recording = live.engine->startRecording (file);
        live.recordingStart = 0;
        live.engine->publishedSeconds = 0.0;
    };
    start (folder / "Take.wav");
    ASSERT_TRUE (live.recording);

    // 0.9 seconds is still below the one-second limit, so the same file goes on.
    live.engine->publishedSeconds = 0.9;
    live.timerCallback();
    EXPECT_EQ (live.recordingFile.getFileName(), "Take.wav");

    // 2.5 - 0 exceeds the limit. The new file's start is kept in whole seconds, so 2.5 is stored
    // as 2.
    live.engine->publishedSeconds = 2.5;
    live.timerCallback();
    EXPECT_EQ (live.recordingFile.getFileName(), "Take(2).wav");
    EXPECT_EQ (live.studio.status, juce::String::fromUTF8 ("New file · Take(2).wav"));
    EXPECT_EQ (live.recordingStart, 2);
    // Measured from the stored 2, 3.6 gives 1.6 seconds and is due again. The number counts up
    // from the original name: the sibling of "Take(2)" is "Take(3)", not "Take(2)(2)".
    live.engine->publishedSeconds = 3.6;
    live.timerCallback();
    EXPECT_EQ (live.recordingFile.getFileName(), "Take(3).wav");
    EXPECT_TRUE (live.recording);
    EXPECT_TRUE ((folder / "Take(2).wav").existsAsFile());

    // The folder "missing" does not exist, so the next sibling cannot be opened. View and engine
    // must then agree that recording is over: the flag drops and the writer is gone.
    live.recordingFile = folder / "missing/Take.wav";
    live.engine->publishedSeconds = 5.0;
    live.timerCallback();
    EXPECT_FALSE (live.recording);
    EXPECT_EQ (live.studio.status, "Recording stopped");
    EXPECT_EQ (live.engine->writer, nullptr);

    start (folder / "Other.wav");
    // Stops the engine behind the view's back, while the view's own flag is still set. No
    // roll-over is due at 0 seconds, so the tick can only notice that the writer has vanished, and
    // it reports that with its own text.
    live.engine->stopRecording(); // as a device change does
    live.timerCallback();
    EXPECT_FALSE (live.recording);
    EXPECT_EQ (live.studio.status, "Recording stopped after device change");
}

// While the audio thread renders on, a roll-over loses no frame between the two files.
TEST (LiveView, RolloverKeepsEveryFrame)
{
    const test::TempFolder folder ("korvel-rollover-frames");
    // Declared outside the inner block because the lengths are compared after the view has gone.
    juce::int64 total = 0;
    {
        Live live (false);
        live.engine->playing = true;
        live.recordingFile = folder / "Set.wav";
        ASSERT_TRUE (live.engine->startRecording (live.recordingFile));
        live.recording = true;
        live.rolloverFrames = 1.0;

        std::atomic<juce::int64> rendered { 0 };
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            // Renders blocks of 256 until at least 120000 frames are done, which takes 469 blocks
            // or 120064 frames. The sum of the two files is checked against this real count, not
            // against the limit.
            while (! stop.load() && rendered.load() < 120000)
            {
                live.engine->render (buffer.getArrayOfWritePointers(), 2, 256);
                rendered += 256;
            }
        });
        // Waits until the first file has surely received frames, so the roll-over falls into the
        // middle of the rendering and not before it.
        while (rendered.load() < 30000)
            std::this_thread::yield();
        live.engine->publishedSeconds = 10.0; // past the threshold of one frame
        live.timerCallback();                 // the roll-over, while the audio thread renders
        // The thread must be finished before the total is read and the recording stopped.
        // Otherwise a block rendered in between would be counted but missing from the file.
        audio.join();
        total = rendered.load();
        live.engine->stopRecording();
        EXPECT_EQ (live.recordingFile.getFileName(), "Set(2).wav");
        EXPECT_FALSE (live.engine->writeFailed.load());
    }
    auto first = readWav (folder / "Set.wav"), second = readWav (folder / "Set(2).wav");
    ASSERT_TRUE (first != nullptr && second != nullptr);
    EXPECT_GT (first->lengthInSamples, 0);
    // A second file with frames in it shows that the audio thread was still rendering when the
    // switch came. Without that, the sum below would say nothing about the hand-over.
    EXPECT_GT (second->lengthInSamples, 0);
    EXPECT_EQ (first->lengthInSamples + second->lengthInSamples, total);
}

TEST (LiveView, MetersCopyTheOverviewOldestFirstAndTraceTheSelection)
{
    Live live (false);
    auto& ring = live.engine->recent;
    // Every slot holds its own index, so each copied value tells which slot it came from.
    for (int i = 0; i < RecentMaster::overviewSize; ++i)
        ring.overview[i] = (float) i;
    ring.hop = 100;
    ring.written = 100 * 650 + 1; // the newest entry is 650 mod 600 = 50
    live.soundPanelOpen = true;
    live.refreshMeters();
    // The newest entry is in slot 50, so the oldest is in slot 51 and position i must show slot
    // (51 + i) mod 600. Position 548 is slot 599, 549 wraps round to slot 0, and the last
    // position, 599, is slot 50.
    EXPECT_EQ (live.recentOverview[0], 51.0f);
    EXPECT_EQ (live.recentOverview[548], 599.0f);
    EXPECT_EQ (live.recentOverview[549], 0.0f);
    EXPECT_EQ (live.recentOverview[599], 50.0f);
    // 200 seconds have been written, but the view reports no more than the two minutes that can be
    // saved.
    ring.written = (juce::int64) (200 * live.engine->sampleRate.load());
    live.refreshMeters();
    EXPECT_FLOAT_EQ (live.recentSeconds, 120.0f);

    // The level trace follows the selected node while playing and starts afresh for another.
    auto& nodes = live.map->nodes;
    ASSERT_GE (nodes.size(), 2u);
    live.studio.selectedId = nodes[0].p.id;
    nodes[0].sound->level = 0.5f;
    live.engine->playing = true;
    // Each refresh adds one value at index 55 and moves the older ones down. After two refreshes
    // 55 and 54 hold the level, while 53 is still empty.
    live.refreshMeters();
    live.refreshMeters();
    EXPECT_EQ (live.levelTraceNodeId, nodes[0].p.id);
    EXPECT_FLOAT_EQ (live.levelTrace[55], 0.5f);
    EXPECT_FLOAT_EQ (live.levelTrace[54], 0.5f);
    EXPECT_FLOAT_EQ (live.levelTrace[53], 0.0f);
    // Levels above full scale are held at 1 in the trace.
    nodes[0].sound->level = 3.0f;
    live.refreshMeters();
    EXPECT_FLOAT_EQ (live.levelTrace[55], 1.0f);
    live.studio.selectedId = nodes[1].p.id;
    // With playback stopped nothing new is added, so the zero at the newest index comes from the
    // trace being cleared for the other node.
    live.engine->playing = false;
    live.refreshMeters();
    EXPECT_EQ (live.levelTraceNodeId, nodes[1].p.id);
    EXPECT_FLOAT_EQ (live.levelTrace[55], 0.0f);
}

TEST (LiveView, DroppedSessionFiles)
{
    const test::TempFolder folder ("korvel-drop");
    Live live (false);
    live.setSize (1600, 900);
    const auto session = folder / "Night.korvel";
    ASSERT_TRUE (live.studio.saveSession (session));
    const auto other = folder / "Other.korvel";
    ASSERT_TRUE (live.studio.saveSession (other));

    struct Case { const char* name; juce::StringArray files; std::function<void (Live&)> state; bool wanted; };
    const Case cases[] = {
        { "one session", { session.getFullPathName() }, [] (Live&) {}, true },
        { "two sessions", { session.getFullPathName(), other.getFullPathName() }, [] (Live&) {}, false },
        { "a WAV", { (folder / "Take.wav").getFullPathName() }, [] (Live&) {}, false },
        { "dialog open", { session.getFullPathName() }, [] (Live& l) { l.dialogOpen = true; }, false },
        { "generation busy", { session.getFullPathName() }, [] (Live& l) { l.job.busy = true; }, false },
    };
    for (const auto& c : cases)
    {
        // All cases share one view, so the flags set here are cleared at the end of each pass. The
        // busy flag is only raised, without a real run behind it.
        c.state (live);
        EXPECT_EQ (live.isInterestedInFileDrag (c.files), c.wanted) << c.name;
        live.dialogOpen = false;
        live.job.busy = false;
    }

    // A drop opens the session and fits the view to it.
    live.studio.clearMap();
    live.viewCentre = { 9999.0f, 9999.0f };
    live.filesDropped ({ session.getFullPathName() }, 10, 10);
    EXPECT_FALSE (live.map->nodes.empty());
    EXPECT_NE (live.viewCentre, juce::Point<float> (9999.0f, 9999.0f));
    EXPECT_FALSE (live.fitPending);
}

TEST (LiveView, ClearMapIsUndoableAndFitsTheMaster)
{
    Live live (false);
    live.setSize (1600, 900);
    live.map->mx = 0.0f;
    live.clearMap();
    EXPECT_TRUE (live.map->nodes.empty());
    // The first map leaves the undo stack empty, so the single entry is the clearing itself, and
    // the undo below must bring the nodes back.
    EXPECT_EQ (live.studio.undoStack.size(), 1u);
    EXPECT_EQ (live.viewCentre, juce::Point<float> (0.0f, 0.0f)); // the master square alone
    live.studio.undoRedo (false);
    EXPECT_FALSE (live.map->nodes.empty());
}

TEST (LiveView, SafePointerFindsOnlyALiveView)
{
    auto live = std::make_unique<Live> (false);
    // A SafePointer turns null when its component is deleted. The lookup must also return null for
    // a living component that is not a Live, as with the label below.
    const juce::Component::SafePointer<juce::Component> pointer (live.get());
    EXPECT_EQ (liveFromSafePointer (pointer), live.get());
    juce::Label other;
    EXPECT_EQ (liveFromSafePointer (juce::Component::SafePointer<juce::Component> (&other)), nullptr);
    live.reset();
    EXPECT_EQ (liveFromSafePointer (pointer), nullptr); // a menu result for a closed view is ignored
}
