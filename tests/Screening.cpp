/*
 * Drives the visuals component by hand: commands, keys, clicks, mouse movement and timer ticks go
 * in, and director state, callbacks, painted pixels, recorded texts and finished frames come out.
 * Painting comes before any click on a button, because it records the button areas and the overlay
 * scale that clicks are matched against. Frames pass through the projector, which a render thread
 * fills: one tick orders a frame and a later tick collects it. A recording device stands in for
 * the graphics device, and its log lets a test delay or fail a chosen call.
 */
#include "interface/look/TextRecorder.h"
#include "map/Studio.h"
#include "support/RecordingDevice.h"
#include "visuals/Screening.h"
#include "visuals/VisualWindow.h"
#include <gtest/gtest.h>
#include <stdexcept>

using namespace korvel;
using korvel::test::RecordingDevice;

namespace
{
// A Screening on its own Studio whose render thread draws with a recording device; the callbacks
// count their calls.
struct ScreeningRig
{
    // The order of these members matters. The screening refers to the studio and its device
    // factory reads the log, so both are declared first and are destroyed after it.
    Studio studio;
    // Shared with the device, so a test can install its hook here before a device exists.
    std::shared_ptr<RecordingDevice::Log> log = std::make_shared<RecordingDevice::Log>();
    Screening screening { studio, [this]
    {
        auto device = std::make_unique<RecordingDevice>();
        device->log = log;
        return device;
    } };
    int playPauses = 0, escapes = 0, fullScreens = 0;

    // At the default size the overlay scale is 1, so overlay units and pixels are the same.
    explicit ScreeningRig (int width = 930, int height = 490)
    {
        screening.stopTimer(); // ticks are driven by hand
        screening.setSize (width, height);
        screening.onPlayPause = [this] { ++playPauses; };
        screening.onEscape = [this] { ++escapes; };
        screening.onFullScreen = [this] { ++fullScreens; };
    }

    // Returns the picture for pixel checks and also refreshes screening.hits and overlayScale, on
    // which buttonCentre depends.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, screening.getWidth(), screening.getHeight(), true);
        juce::Graphics g (image);
        screening.paint (g);
        return image;
    }

    // The centre of the overlay button of a command, in pixels, from the last paint.
    juce::Point<float> buttonCentre (int command) const
    {
        // Button areas are kept in overlay units; multiplying by the scale gives the pixels that a
        // click arrives in.
        for (const auto& hit : screening.hits)
            if (hit.command == command)
                return hit.bounds.getCentre() * screening.overlayScale;
        // ADD_FAILURE is used because an ASSERT cannot leave a function that returns a value. The
        // test goes on with the point 0, 0.
        ADD_FAILURE() << "no button for command " << command;
        return {};
    }

    bool waitForFrame() const
    {
        // Polls about once a millisecond and gives up after 20000 rounds, so a stuck render thread
        // fails the test after some 20 seconds instead of hanging it.
        for (int i = 0; i < 20000 && screening.projector.state.load() != Projector::done; ++i)
            juce::Thread::sleep (1);
        return screening.projector.state.load() == Projector::done;
    }
};

// A crossfade from world `from` to world `to` that has run `fade` of its way.
void crossfading (VisualDirector& director, int from, int to, float fade)
{
    director.request.worldA = from;
    director.request.worldB = to;
    // A length above zero is what marks a crossfade as running; a length of 0 means the director
    // is steady.
    director.crossfadeLength = 3.5;
    director.request.fade = fade;
}
}

TEST (Screening, RenderSizeAndOverlayScaleFollowTheWindow)
{
    // The scale is the smaller of width / 930 and height / 490, at most 1.25: for 3000 x 500 that
    // is 500 / 490. The render size keeps the shape of the window while it fits the limits: 1.9 x
    // 1080 = 2052 wide makes 500 * 2052 / 3000 = 342 high. Neither side falls below 8, so a window
    // of no size still gives a usable frame.
    struct Case { int width, height, maxHeight, renderWidth, renderHeight; float scale; } cases[] = {
        { 930, 490, 1080, 930, 490, 1.0f },
        { 1860, 980, 1080, 1860, 980, 1.25f },   // the overlay stops growing at 1.25
        { 465, 245, 1080, 465, 245, 0.5f },
        { 3000, 500, 1080, 2052, 342, 1.02040815f }, // at most 1.9 x the maximum height wide
        { 1920, 1080, 720, 1280, 720, 1.25f },   // taller than the maximum: scaled down, not 8 x 8
        { 3840, 2160, 1080, 1920, 1080, 1.25f },
        { 2560, 1440, 1440, 2560, 1440, 1.25f },
        { 1, 1, 1080, 8, 8, 1.0f / 930.0f },
        { 0, 0, 1080, 8, 8, 0.0f },
    };
    for (const Case& c : cases)
    {
        const auto size = visualRenderSize (c.width, c.height, c.maxHeight);
        EXPECT_EQ (size, juce::Point<int> (c.renderWidth, c.renderHeight)) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (visualOverlayScale (c.width, c.height), c.scale) << c.width << " x " << c.height;
    }
}

TEST (Screening, WindowSizeFollowsTheUserArea)
{
    // The width is the smallest of 1440, 1.43 times the height and 0.87 times the width of the
    // area. The height is 9 / 16 of it, and both are rounded down: 1041 gives 585.56 and so 585.
    struct Case { int width, height, expectedWidth, expectedHeight; } cases[] = {
        { 1920, 1040, 1440, 810 }, // capped at 1440
        { 1366, 728, 1041, 585 },  // 1.43 x 728 = 1041.04
        { 1280, 1024, 1113, 626 }, // 0.87 x 1280 = 1113.6
        { 3840, 2160, 1440, 810 },
    };
    for (const Case& c : cases)
        EXPECT_EQ (visualWindowSize ({ 0, 0, c.width, c.height }), juce::Point<int> (c.expectedWidth, c.expectedHeight))
            << c.width << " x " << c.height;
}

TEST (Screening, SettingCommandsCycleAndRecoverFromOtherValues)
{
    // Each setting steps through a fixed ring, such as 1080, 1440, 720 and back to 1080. A value
    // that is not in the ring, such as 200 s, 900 lines or 25 fps, goes to 120, 1080 or 30.
    struct Case { int command; int from, to; } cases[] = {
        { visualSceneLength, 120, 180 }, { visualSceneLength, 180, 300 }, { visualSceneLength, 300, 600 },
        { visualSceneLength, 600, 120 }, { visualSceneLength, 200, 120 },
        { visualMotion, 0, 1 }, { visualMotion, 1, 2 }, { visualMotion, 2, 0 },
        { visualRenderHeight, 1080, 1440 }, { visualRenderHeight, 1440, 720 }, { visualRenderHeight, 720, 1080 },
        { visualRenderHeight, 900, 1080 },
        { visualFrameRate, 30, 60 }, { visualFrameRate, 60, 24 }, { visualFrameRate, 24, 30 },
        { visualFrameRate, 25, 30 },
    };
    for (const Case& c : cases)
    {
        ScreeningRig rig;
        auto& s = rig.screening;
        // One pointer serves the four settings, so the same check runs for each command; the last
        // branch is the frame rate.
        int* field = c.command == visualSceneLength ? &s.director.sceneLength
                   : c.command == visualMotion     ? &s.director.motion
                   : c.command == visualRenderHeight ? &s.maxHeight
                                                     : &s.frameRate;
        *field = c.from;
        // Faded out first, so that a value of 1 afterwards can only come from the command.
        s.overlayAlpha = 0.0f;
        s.applyCommand (c.command);
        EXPECT_EQ (*field, c.to) << "command " << c.command << " from " << c.from;
        EXPECT_EQ (s.overlayAlpha, 1.0f) << "every command wakes the overlay";
        if (c.command == visualFrameRate)
        {
            // Whole milliseconds: 24 fps gives 1000 / 24 = 41.
            EXPECT_EQ (s.getTimerInterval(), 1000 / c.to) << "the timer follows the frame rate";
        }
    }
}

TEST (Screening, CallbackCommandsCallTheirCallbackAndOthersOnlyWake)
{
    ScreeningRig rig;
    auto& s = rig.screening;
    for (const int command : { visualPlayPause, visualFullScreen, visualFullScreen, visualEscape })
        s.applyCommand (command);
    EXPECT_EQ (rig.playPauses, 1);
    EXPECT_EQ (rig.fullScreens, 2);
    EXPECT_EQ (rig.escapes, 1);

    // A copy of the director, against which the commands without a meaning are compared. Worlds
    // are commands 0 to 5, so 6 is the first number past them.
    const VisualDirector before = s.director;
    for (const int command : { -1, 6, 9, 18, 200 })
    {
        s.overlayAlpha = 0.0f;
        s.applyCommand (command);
        EXPECT_EQ (s.overlayAlpha, 1.0f) << command;
    }
    EXPECT_EQ (s.director.request.worldB, before.request.worldB);
    EXPECT_EQ (s.director.autoAdvance, before.autoAdvance);
    EXPECT_EQ (s.director.playlist, before.playlist);
    // Still the one, two and one calls from above.
    EXPECT_EQ (rig.playPauses + rig.fullScreens + rig.escapes, 4);

    // Without callbacks (a Screening outside its window) the commands are harmless.
    s.onPlayPause = s.onEscape = s.onFullScreen = nullptr;
    for (const int command : { visualPlayPause, visualFullScreen, visualEscape })
        s.applyCommand (command);
}

// A world's command number is its index. Choosing one by hand ends auto advance and starts a new
// crossfade from whichever world dominates the picture, which keeps the jump small when a
// crossfade is interrupted.
TEST (Screening, ChoosingAWorldByHand)
{
    struct Case
    {
        const char* name;
        int current, target;
        float fade;
        int choice;
        int expectedCurrent;
        double expectedLength;
    } cases[] = {
        { "steady, another world", 1, 1, 0.0f, 4, 1, 3.5 },
        { "steady, the current world: no crossfade", 1, 1, 0.0f, 1, 1, 0.0 },
        { "early in a crossfade the old world stays current", 2, 4, 0.3f, 5, 2, 3.5 },
        { "past half-way the world faded to becomes current", 2, 4, 0.6f, 5, 4, 3.5 },
        { "past half-way, back to the world faded to", 2, 4, 0.5f, 4, 4, 0.0 },
    };
    for (const Case& c : cases)
    {
        ScreeningRig rig;
        auto& d = rig.screening.director;
        // In the two steady cases both worlds are the same and the fade is 0, although the helper
        // still sets a length. The last case shows that a fade of exactly 0.5 already counts as
        // past half-way.
        crossfading (d, c.current, c.target, c.fade);
        d.timeInScene = 50.0;
        rig.screening.applyCommand (c.choice);
        EXPECT_FALSE (d.autoAdvance) << c.name;
        EXPECT_EQ (d.request.worldA, c.expectedCurrent) << c.name;
        EXPECT_EQ (d.request.worldB, c.choice) << c.name;
        // Choosing the world that is already current gives a length of 0, so no crossfade runs
        // from a world to itself.
        EXPECT_EQ (d.crossfadeLength, c.expectedLength) << c.name;
        EXPECT_EQ (d.crossfadeTime, 0.0) << c.name;
        EXPECT_EQ (d.request.fade, 0.0f) << c.name;
        EXPECT_EQ (d.timeInScene, 0.0) << c.name;
    }
}

TEST (Screening, AutoAdvanceRefillsThePlaylistWithoutTheWorldOnScreen)
{
    struct Case { int current, target; double length; int onScreen; } cases[] = {
        { 3, 3, 0.0, 3 },
        { 2, 4, 3.5, 4 }, // while a crossfade runs the target is on screen
    };
    for (const Case& c : cases)
    {
        ScreeningRig rig;
        auto& d = rig.screening.director;
        d.request.worldA = c.current;
        d.request.worldB = c.target;
        d.crossfadeLength = c.length;
        d.timeInScene = 77.0;
        // A leftover entry that must be replaced and not merely added to.
        d.playlist = { 1 };
        // The command toggles, and a new director starts with auto advance on, so the first call
        // switches it off and the second on again. The list is refilled both times.
        for (const bool expected : { false, true })
        {
            rig.screening.applyCommand (visualAutoAdvance);
            EXPECT_EQ (d.autoAdvance, expected);
            EXPECT_EQ (d.timeInScene, 0.0);
            auto list = d.playlist;
            // Sorted because the order of the playlist is not under test, only its content: each
            // other world once.
            std::sort (list.begin(), list.end());
            std::vector<int> others;
            for (int world = 0; world < worldCount; ++world)
                if (world != c.onScreen)
                    others.push_back (world);
            EXPECT_EQ (list, others) << "world on screen " << c.onScreen;
        }
    }
}

TEST (Screening, KeysInEitherCase)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        // Key 1 chooses world 0, so the digit is one above the index. The arrow keys count from
        // the target 4 and not from the fading world 2, which gives 5 and 3.
        int target; // the director's target after the key, -1: unchanged
        bool autoAdvance;
        int playPauses, escapes, fullScreens;
    } cases[] = {
        { "1", juce::KeyPress ('1'), 0, false, 0, 0, 0 },
        { "6", juce::KeyPress ('6'), 5, false, 0, 0, 0 },
        { "a", juce::KeyPress ('a'), -1, false, 0, 0, 0 },
        { "A", juce::KeyPress ('A'), -1, false, 0, 0, 0 },
        { "f", juce::KeyPress ('f'), -1, true, 0, 0, 1 },
        { "F with Shift", juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F'), -1, true, 0, 0, 1 },
        { "F11", juce::KeyPress (juce::KeyPress::F11Key), -1, true, 0, 0, 1 },
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), -1, true, 0, 1, 0 },
        { "Space", juce::KeyPress (juce::KeyPress::spaceKey), -1, true, 1, 0, 0 },
        { "Right during a crossfade 2 -> 4", juce::KeyPress (juce::KeyPress::rightKey), 5, false, 0, 0, 0 },
        { "Left during a crossfade 2 -> 4", juce::KeyPress (juce::KeyPress::leftKey), 3, false, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        ScreeningRig rig;
        auto& d = rig.screening.director;
        crossfading (d, 2, 4, 0.2f);
        rig.screening.overlayAlpha = 0.0f;
        EXPECT_TRUE (rig.screening.keyPressed (c.key)) << c.name;
        // For a target of -1 the world must still be 4, the target set before the key.
        EXPECT_EQ (d.request.worldB, c.target < 0 ? 4 : c.target) << c.name;
        EXPECT_EQ (d.autoAdvance, c.autoAdvance) << c.name;
        EXPECT_EQ (rig.playPauses, c.playPauses) << c.name;
        EXPECT_EQ (rig.escapes, c.escapes) << c.name;
        EXPECT_EQ (rig.fullScreens, c.fullScreens) << c.name;
        EXPECT_EQ (rig.screening.overlayAlpha, 1.0f) << c.name;
    }

    ScreeningRig rig;
    rig.screening.director.request.worldA = rig.screening.director.request.worldB = 0;
    EXPECT_TRUE (rig.screening.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    // One step below 0 leads to 5, the last of the six worlds.
    EXPECT_EQ (rig.screening.director.request.worldB, 5) << "Left wraps from the first world to the last";
    // Keys without a meaning return false, which leaves them to other handlers. With six worlds
    // the digit 7 is one too many, and 0 has no world.
    for (const juce::KeyPress& key : { juce::KeyPress ('x'), juce::KeyPress ('7'), juce::KeyPress ('0'),
                                       juce::KeyPress (juce::KeyPress::upKey) })
        EXPECT_FALSE (rig.screening.keyPressed (key)) << key.getTextDescription();
}

TEST (Screening, AClickRunsAButtonOnlyWhenTheOverlayIsVisibleEnough)
{
    // The two alphas around the limit are 0.15, which still only wakes the overlay, and 0.2, which
    // runs the button. A user must be able to see a button before a click can trigger it.
    struct Case { float alpha; int clicks; int target; int fullScreens; } cases[] = {
        { 0.1f, 1, 0, 0 },  // a faded overlay only wakes
        { 0.15f, 1, 0, 0 },
        { 0.2f, 1, 2, 0 },
        { 1.0f, 2, 2, 0 },  // a double click on a button is the button's
        { 0.1f, 2, 0, 1 },  // on a faded overlay it toggles full screen
    };
    for (const int width : { 930, 1860 }) // overlay scales 1 and 1.25
        for (const Case& c : cases)
        {
            ScreeningRig rig (width, width * 490 / 930);
            auto& s = rig.screening;
            s.director.request.worldA = s.director.request.worldB = 0;
            // Painted while the overlay is still visible, because buttons can only be found after
            // a paint; the alpha under test is set afterwards.
            rig.paint();
            const auto button = rig.buttonCentre (2);
            s.overlayAlpha = c.alpha;
            s.press (button, c.clicks);
            EXPECT_EQ (s.director.request.worldB, c.target) << "alpha " << c.alpha << " clicks " << c.clicks;
            EXPECT_EQ (rig.fullScreens, c.fullScreens) << "alpha " << c.alpha << " clicks " << c.clicks;
            EXPECT_EQ (s.overlayAlpha, 1.0f);
        }

    // A double click on the picture, away from every button, toggles full screen.
    ScreeningRig rig;
    rig.paint();
    rig.screening.press ({ 465.0f, 240.0f }, 2);
    // A single click on the picture does nothing more, so the count stays at the one from the
    // double click.
    rig.screening.press ({ 465.0f, 240.0f }, 1);
    EXPECT_EQ (rig.fullScreens, 1);
    // The edges: left and top inside, right and bottom outside.
    const auto bounds = rig.screening.hits.front().bounds;
    rig.screening.press (bounds.getTopLeft(), 1);
    EXPECT_EQ (rig.playPauses, 1);
    rig.screening.press (bounds.getBottomRight(), 1);
    EXPECT_EQ (rig.playPauses, 1);
}

TEST (Screening, OverlayFadesAndHidesTheCursorUntilWoken)
{
    ScreeningRig rig;
    auto& s = rig.screening;
    const juce::MouseCursor hidden (juce::MouseCursor::NoCursor), arrow (juce::MouseCursor::NormalCursor);
    s.wake();
    // Times are counted from the stamp that wake itself took and are passed in by hand, so the
    // test does not depend on real waiting.
    const double woken = s.lastActivityTime;
    // The overlay holds for 3250 ms and then fades for 850 ms: at 3675 ms, 425 of the 850 have
    // passed, which gives 0.5. The cursor disappears only once the alpha reaches 0.
    struct Step { double after; float alpha; bool cursorShown; } steps[] = {
        { 1000.0, 1.0f, true },
        { 3250.0, 1.0f, true },
        { 3675.0, 0.5f, true },  // half-way through the 0.85 s fade
        { 4100.0, 0.0f, false },
        { 5000.0, 0.0f, false },
    };
    for (const Step& step : steps)
    {
        s.fadeOverlay (woken + step.after);
        EXPECT_NEAR (s.overlayAlpha, step.alpha, 1e-6) << step.after;
        EXPECT_EQ (s.getMouseCursor() == arrow, step.cursorShown) << step.after;
        EXPECT_EQ (s.getMouseCursor() == hidden, ! step.cursorShown) << step.after;
    }
    // Texts of the overlay are not drawn while it is faded out; the picture still is.
    {
        // The recorder collects the texts drawn during its lifetime. The one left is the
        // placeholder for the picture, as no frame has arrived yet.
        TextRecorder texts;
        rig.paint();
        EXPECT_EQ (texts.texts.size(), 1u);
        EXPECT_TRUE (texts.contains (juce::String::fromUTF8 ("Preparing visuals…")));
    }
    // Moving the mouse shows the cursor and the overlay again.
    s.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 100.0f }, {}, 0.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, &s, &s, juce::Time::getCurrentTime(), { 100.0f, 100.0f },
                                   juce::Time::getCurrentTime(), 0, false));
    EXPECT_EQ (s.overlayAlpha, 1.0f);
    EXPECT_TRUE (s.getMouseCursor() == arrow);
    // The pointer is stored in overlay units, so it can be compared with the button areas
    // directly.
    EXPECT_EQ (s.pointer, juce::Point<float> (100.0f, 100.0f) / s.overlayScale);
}

TEST (Screening, OverlayShowsTheStateItControls)
{
    ScreeningRig rig (1860, 980);
    auto& s = rig.screening;
    auto& d = s.director;
    // Each value differs from its neighbours in the setting rings, so the texts below show that
    // the overlay reads the state: 300 s appears as 5 min, and motion 2 as Fast motion.
    crossfading (d, 1, 3, 0.4f);
    d.autoAdvance = true;
    d.sceneLength = 300;
    d.motion = 2;
    s.maxHeight = 1440;
    s.frameRate = 60;
    rig.studio.engine.playing = true;
    TextRecorder texts;
    rig.paint();
    EXPECT_EQ (s.overlayScale, 1.25f);
    for (const char* text : { "KORVEL    /    VISUALS", "Pause", "Full screen   F", "Esc", "1   Signal flight",
                              "6   Event horizon", "Auto   On", "5 min", "Fast motion", "1440p max", "60 fps", "Low",
                              "Stereo" })
        EXPECT_TRUE (texts.contains (text)) << text;
    EXPECT_TRUE (texts.contains (juce::String::fromUTF8 ("Polar night   →   Radiolaria")));
    // The world row lies centred at the bottom in overlay units: 1860 / 1.25 = 1488 wide, 784 high.
    const auto* world = texts.startingWith ("4   Radiolaria");
    ASSERT_NE (world, nullptr);
    // World 3 is the fourth button, three steps of 146 from the left end of the row: 309 + 438 =
    // 747. Its top is 784 - 107 = 677.
    EXPECT_EQ (world->area, juce::Rectangle<float> ((1488.0f - 870.0f) / 2.0f + 3 * 146.0f, 784.0f - 107.0f, 138.0f, 33.0f));
    EXPECT_EQ (s.hits.size(), 14u); // three at the top, six worlds, five settings

    // The target world's button is the active (amber) one while the crossfade runs.
    const juce::Image image = rig.paint();
    const auto active = rig.buttonCentre (3), current = rig.buttonCentre (1);
    const auto amber = [&] (juce::Point<float> p)
    {
        // Taken 12 pixels above the centre to stay clear of the label. The button is 33 units
        // high, about 41 pixels at this scale, so the point still lies inside it.
        const auto colour = image.getPixelAt ((int) p.x, (int) p.y - 12);
        return colour.getRed() > 200 && colour.getBlue() < 140;
    };
    EXPECT_TRUE (amber (active));
    EXPECT_FALSE (amber (current));
}

// A 4 x 2 frame in a 400 x 300 window would leave bands of 50 pixels above and below if its shape
// were kept. The corner pixels must show the frame's colours, so it has to fill the window in both
// directions.
TEST (Screening, TheFrameIsStretchedOverTheWholeComponent)
{
    ScreeningRig rig (400, 300);
    auto& s = rig.screening;
    s.lastFrame = juce::Image (juce::Image::ARGB, 4, 2, true);
    s.lastFrame.clear ({ 0, 0, 2, 2 }, juce::Colours::red);
    s.lastFrame.clear ({ 2, 0, 2, 2 }, juce::Colours::blue);
    // The overlay is hidden so that its panels and buttons cannot cover the sampled pixels.
    s.overlayAlpha = 0.0f;
    const juce::Image image = rig.paint();
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (5, 294), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (394, 294), juce::Colours::blue);
}

TEST (Screening, TicksExchangeOneFrameAtATimeSizedForTheWindow)
{
    // The second frame waits in its read-back until released; the third fails.
    std::atomic<int> frames { 0 };
    juce::WaitableEvent release;
    ScreeningRig rig (3000, 500);
    rig.log->before = [&] (const std::string& call)
    {
        if (call != "readBack")
            return;
        const int frame = ++frames;
        // The limit of 20 seconds lets the render thread finish even when a failed assertion
        // leaves the test before the signal.
        if (frame == 2)
            release.wait (20000);
        if (frame == 3)
            throw std::runtime_error ("OpenGL error 1285");
    };
    auto& s = rig.screening;
    // Tick times are relative to the last order, 40 ms apart, so the test sets the pace and not
    // the clock.
    const double t = s.lastRequestTime;

    s.tick (t + 40.0, false);
    EXPECT_EQ (s.projector.state.load(), Projector::idle) << "nothing is ordered while the window is not showing";

    s.tick (t + 40.0, true);
    EXPECT_EQ (s.lastRequestTime, t + 40.0);
    ASSERT_TRUE (rig.waitForFrame());
    EXPECT_EQ (s.projector.order.frameWidth, 2052);
    EXPECT_EQ (s.projector.order.frameHeight, 342);
    // The frame is finished but still with the projector; the next tick collects it.
    EXPECT_FALSE (s.lastFrame.isValid());

    s.tick (t + 80.0, true);
    ASSERT_TRUE (s.lastFrame.isValid());
    EXPECT_EQ (s.lastFrame.getWidth(), 2052);
    EXPECT_EQ (s.lastFrame.getHeight(), 342);
    EXPECT_TRUE (s.status.isEmpty());
    EXPECT_EQ (s.lastRequestTime, t + 80.0) << "the next frame is ordered in the same tick";

    s.tick (t + 120.0, true);
    // The order time stands still at t + 80 because the second frame is held in its read-back.
    EXPECT_EQ (s.lastRequestTime, t + 80.0) << "a frame in flight is not ordered again";
    release.signal();
    ASSERT_TRUE (rig.waitForFrame());

    // Collects the second frame and orders the third, which fails on the render thread. The
    // projector reports done for a failed frame too, so the wait below still ends.
    s.tick (t + 160.0, true);
    EXPECT_EQ (s.lastRequestTime, t + 160.0);
    ASSERT_TRUE (rig.waitForFrame());
    // Collects the error instead of a frame: the status is set, the old picture stays and no new
    // order goes out.
    s.tick (t + 200.0, true);
    EXPECT_EQ (s.status, "OpenGL error 1285");
    EXPECT_EQ (s.lastFrame.getWidth(), 2052) << "the last good frame stays on screen";
    EXPECT_EQ (s.lastRequestTime, t + 160.0);

    // A renderer error stops the visuals for good.
    for (int i = 1; i <= 5; ++i)
        s.tick (t + 200.0 + 40.0 * i, true);
    EXPECT_EQ (s.projector.state.load(), Projector::idle);
    EXPECT_EQ (frames.load(), 3);
}

TEST (Screening, ARendererErrorWithoutAFrameIsShownInItsPlace)
{
    ScreeningRig rig;
    // Fails while the programs are being created, which is before a first frame can exist.
    rig.log->before = [] (const std::string& call)
    {
        if (call == "createProgram")
            throw std::runtime_error ("OpenGL error 1282");
    };
    auto& s = rig.screening;
    s.tick (s.lastRequestTime + 40.0, true);
    ASSERT_TRUE (rig.waitForFrame());
    // The first tick moved lastRequestTime forward, so this one comes 80 ms after that order and
    // collects the failure.
    s.tick (s.lastRequestTime + 80.0, true);
    EXPECT_EQ (s.status, "OpenGL error 1282");
    s.overlayAlpha = 0.0f;
    TextRecorder texts;
    rig.paint();
    // With the overlay faded out the error is the only text. It takes the place of the placeholder
    // and is laid out over the full 930 x 490 component.
    ASSERT_EQ (texts.texts.size(), 1u);
    EXPECT_EQ (texts.texts[0].text, "OpenGL error 1282");
    EXPECT_EQ (texts.texts[0].area, juce::Rectangle<float> (0.0f, 0.0f, 930.0f, 490.0f));
}
