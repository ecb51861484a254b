/*
 * Drives the visuals from a timer and shows them under a control overlay. A tick collects the
 * finished frame, lets the director prepare the next order and hands it to the projector, then
 * repaints. Drawing the overlay also records the button rectangles that a later press is tested
 * against, so picture and hit areas come from the same layout. Keys and buttons both end in
 * applyCommand, which wakes the overlay before it acts.
 */
#include "visuals/Screening.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "map/document/Vocabulary.h"
#include "map/Studio.h"
#include <algorithm>

namespace korvel
{
namespace
{
double hiResNow()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Overlay layout, in overlay units.
constexpr float overlayWidth = 930.0f, overlayHeight = 490.0f, overlayMaxScale = 1.25f;
// The width shared by both button rows and the progress bar. Six world buttons, 146 apart and 138
// wide, take 5 x 146 + 138 = 868 of it; the last meter ends at 852.
constexpr float worldRowWidth = 870.0f;

// The window's callbacks; a Screening outside its window has none.
void call (const std::function<void()>& callback)
{
    // Calling an empty std::function would throw.
    if (callback)
        callback();
}
}

juce::Point<int> visualRenderSize (int width, int height, int maxHeight)
{
    // In floating point: any window taller than the maximum would otherwise collapse to 8 x 8.
    const double limit = maxHeight;
    // The smallest factor wins, and 1.0 prevents enlarging. For 2560 x 1440 with a maximum of 1080
    // the factors are 0.75, about 0.80 and 1, giving 1920 x 1080. The inner max calls avoid a
    // division by zero before the component has a size.
    const double o = std::min ({ limit / std::max (height, 1), 1.9 * limit / std::max (width, 1), 1.0 });
    return { std::max (8, (int) (width * o)), std::max (8, (int) (height * o)) };
}

float visualOverlayScale (int width, int height)
{
    // The tighter side decides: 1860 x 490 gives min (2, 1, 1.25) = 1, so the layout still fits in
    // height.
    return std::min ({ (float) width / overlayWidth, (float) height / overlayHeight, overlayMaxScale });
}

int nextInCycle (std::initializer_list<int> cycle, int value)
{
    const int* found = std::find (cycle.begin(), cycle.end(), value);
    // The last entry and an unknown value both lead to the first entry, so the list must not be
    // empty.
    if (found == cycle.end() || found + 1 == cycle.end())
        return *cycle.begin();
    return *(found + 1);
}

Screening::Screening (Studio& s, GpuDeviceFactory makeDevice) : studio (s), projector (std::move (makeDevice))
{
    projector.startThread();
    // Starting both clocks now keeps the first time step short and gives the overlay its full
    // showing time.
    lastRequestTime = lastActivityTime = hiResNow();
    // Holds because paint fills the whole area with black before anything else.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    startTimerHz (frameRate);
}

Screening::~Screening()
{
    stopTimer();
}

void Screening::wake()
{
    lastActivityTime = hiResNow();
    overlayAlpha = 1.0f;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Shows the overlay without waiting for a tick. Once status holds an error, ticks no longer
    // repaint, so this is what refreshes the overlay then.
    repaint();
}

int Screening::worldOnScreen() const
{
    return director.crossfadeLength != 0.0 ? director.request.worldB : director.request.worldA;
}

bool Screening::isFullScreen() const
{
    // Kiosk mode belongs to the desktop, so another window may be the one holding it.
    const auto* kiosk = juce::Desktop::getInstance().getKioskModeComponent();
    return kiosk != nullptr && kiosk == getTopLevelComponent();
}

void Screening::applyCommand (int command)
{
    wake();
    if (command >= 0 && command < worldCount)
    {
        // A world chosen by hand switches the automatic change off.
        director.autoAdvance = false;
        director.setStyle (command, 3.5);
        return;
    }
    switch (command)
    {
        case visualAutoAdvance:
        {
            director.autoAdvance = ! director.autoAdvance;
            // Restarts the progress bar. This and the new playlist happen on switching off as well
            // as on.
            director.timeInScene = 0.0;
            director.shuffleStyles (false);
            auto& list = director.playlist;
            // The shuffled list may contain the world already showing; removing it keeps that
            // world from being listed as one to come.
            list.erase (std::remove (list.begin(), list.end(), worldOnScreen()), list.end());
            break;
        }
        case visualSceneLength: director.sceneLength = nextInCycle ({ 120, 180, 300, 600 }, director.sceneLength); break;
        case visualMotion: director.motion = nextInCycle ({ 0, 1, 2 }, director.motion); break;
        case visualRenderHeight: maxHeight = nextInCycle ({ 1080, 1440, 720 }, maxHeight); break;
        case visualFrameRate:
            frameRate = nextInCycle ({ 30, 60, 24 }, frameRate);
            // The running timer keeps its old interval until it is restarted.
            startTimerHz (frameRate);
            break;
        case visualPlayPause: call (onPlayPause); break;
        case visualFullScreen: call (onFullScreen); break;
        case visualEscape: call (onEscape); break;
        default: break;
    }
}

void Screening::timerCallback()
{
    const auto* peer = getPeer();
    tick (hiResNow(), isShowing() && (peer == nullptr || ! peer->isMinimised()));
}

void Screening::tick (double now, bool onScreen)
{
    // Measured from the last order, so ticks skipped during a slow render count towards the step.
    // The upper limit stops a jump after a pause: ten hidden seconds advance the animation by 0.25
    // s.
    const double dt = std::clamp ((now - lastRequestTime) * 0.001, 0.001, 0.25);
    // While hidden, a finished frame stays in the projector and no new one is ordered.
    if (! onScreen || status.isNotEmpty())
        return;
    // Taking a frame makes the projector idle, so the same tick can order the next one. On an
    // error, status is now set and later ticks stop above.
    const bool failed = projector.takeFrame (lastFrame, status) && status.isNotEmpty();
    if (! failed)
    {
        // One frame in flight: a slow renderer lowers the frame rate instead of queueing work.
        if (projector.state.load() != Projector::idle)
            return;
        lastRequestTime = now;
        requestFrame (dt);
        fadeOverlay (now);
    }
    repaint();
}

void Screening::requestFrame (double dt)
{
    // A reference to the director's own order, which the overlay reads too. The request comes last
    // because it copies the order as it stands; the director can then change its own while the
    // render thread reads the copy.
    FrameRequest& order = director.request;
    const auto size = visualRenderSize (getWidth(), getHeight(), maxHeight);
    order.frameWidth = size.x;
    order.frameHeight = size.y;
    director.listen (studio.engine, order, dt);
    director.advanceClock (dt);
    director.updateScene (studio.map, studio.engine.playing.load());
    projector.request (order);
}

void Screening::fadeOverlay (double now)
{
    // The argument is 1 at 3250 ms after the last activity, 0.5 at 3675 ms and 0 at 4100 ms.
    const float r = smoothstep ((float) ((lastActivityTime + 4100.0 - now) / 850.0));
    // Compares the old and new strength so that the cursor is set just when the overlay vanishes
    // or returns, not on each tick.
    if (r == 0.0f && overlayAlpha != 0.0f)
        setMouseCursor (juce::MouseCursor::NoCursor);
    else if (r != 0.0f && overlayAlpha == 0.0f)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    overlayAlpha = r;
}

void Screening::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (juce::Colours::black);
    // A picture takes precedence over the status text, so an error after a good frame leaves that
    // frame standing.
    if (lastFrame.isValid())
        g.drawImage (lastFrame, bounds, juce::RectanglePlacement::stretchToFit);
    else
        drawText (g, status.isNotEmpty() ? status : juce::String::fromUTF8 ("Preparing visuals…"), bounds, 18.0f,
                  paletteTextInk, true, juce::Justification::centred);
    // When the overlay is skipped, hits keeps its old rectangles; press ignores them at such a low
    // strength.
    if (overlayAlpha > 0.0f)
        drawOverlay (g);
}

void Screening::drawOverlay (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    // Kept in a member because mouseMove and press divide by it to turn pixels into overlay units.
    overlayScale = visualOverlayScale (getWidth(), getHeight());
    g.addTransform (juce::AffineTransform::scale (overlayScale));
    // A layer at full strength changes nothing but costs a copy of the whole component.
    const bool layered = overlayAlpha < 1.0f;
    if (layered)
        g.beginTransparencyLayer (overlayAlpha);
    // Emptied here and refilled by drawButton, so old positions do not survive a resize.
    hits.clear();
    // The component's size in overlay units, used to anchor items to the right and bottom edges.
    // At 1920 x 1080 the scale is 1.25, so W is 1536 and H is 864.
    const float W = (float) getWidth() / overlayScale, H = (float) getHeight() / overlayScale;
    const FrameRequest& order = director.request;

    const auto clear = juce::Colours::transparentBlack;
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.69f), 0.0f, 0.0f, clear, 0.0f, 121.0f, false });
    g.fillRect (0.0f, 0.0f, W, 121.0f);
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.88f), 0.0f, H, clear, 0.0f, H - 177.0f, false });
    g.fillRect (0.0f, H - 177.0f, W, 177.0f);

    drawListener (g, { 42.0f, 28.0f }, 13.0f);
    drawCaption (g, "KORVEL    /    VISUALS", 69.0f, 19.0f, 269.0f, paletteAccentMint);
    juce::String title = worldNames[order.worldA];
    if (director.crossfadeLength != 0.0)
        title << juce::String::fromUTF8 ("   →   ") << worldNames[order.worldB];
    drawText (g, title, { 28.0f, 38.0f, W - 446.0f, 38.0f }, 28.0f, paletteTextInk, true,
              juce::Justification::centredLeft);

    drawButton (g, visualPlayPause, { W - 310.0f, 26.0f, 76.0f, 30.0f },
                studio.engine.playing.load() ? "Pause" : "Play", false);
    drawButton (g, visualFullScreen, { W - 225.0f, 26.0f, 112.0f, 30.0f },
                isFullScreen() ? "Window   F" : "Full screen   F", false);
    drawButton (g, visualEscape, { W - 104.0f, 26.0f, 77.0f, 30.0f }, "Esc", false);

    // Centres the rows: a W of 1536 gives K = (1536 - 870) / 2 = 333.
    const float K = (W - worldRowWidth) / 2.0f, J = H - 107.0f;
    // The loop index is itself the command for that world, while the label counts from 1 like the
    // number keys.
    for (int i = 0; i < worldCount; ++i)
        drawButton (g, i, { K + 146.0f * (float) i, J, 138.0f, 33.0f },
                    juce::String (i + 1) + "   " + worldNames[i], i == worldOnScreen());

    const float row = H - 64.0f;
    static const char* const motions[] { "Slow", "Natural", "Fast" };
    drawButton (g, visualAutoAdvance, { K, row, 107.0f, 30.0f },
                director.autoAdvance ? "Auto   On" : "Auto   Off", director.autoAdvance);
    drawButton (g, visualSceneLength, { K + 115.0f, row, 80.0f, 30.0f },
                juce::String (director.sceneLength / 60) + " min", false);
    drawButton (g, visualMotion, { K + 203.0f, row, 118.0f, 30.0f },
                juce::String (motions[std::clamp (director.motion, 0, 2)]) + " motion", false);
    drawButton (g, visualRenderHeight, { K + 329.0f, row, 107.0f, 30.0f }, juce::String (maxHeight) + "p max", false);
    drawButton (g, visualFrameRate, { K + 444.0f, row, 81.0f, 30.0f }, juce::String (frameRate) + " fps", false);

    struct Meter { const char* label; float value; juce::Colour colour; };
    const Meter meters[] { { "Low", order.bass, paletteAccentAmber }, { "Mid", order.body, paletteAccentMint },
                           { "High", order.air, paletteAlertRed }, { "Stereo", order.width, paletteAccentMint } };
    for (int i = 0; i < 4; ++i)
    {
        const float x = K + 556.0f + 78.0f * (float) i;
        drawText (g, meters[i].label, { x, H - 65.0f, 62.0f, 16.0f }, 11.8f, paletteTextDim, true,
                  juce::Justification::centred);
        fillBox (g, { x, H - 44.0f, 62.0f, 3.0f }, paletteOutline, 1.0f, clear, 0.0f);
        // The bar is 62 units wide at a value of 1 and 31 at 0.5; at zero just the track remains.
        if (meters[i].value > 0.0f)
            fillBox (g, { x, H - 44.0f, meters[i].value * 62.0f, 3.0f }, meters[i].colour, 1.0f, clear, 0.0f);
    }

    if (director.autoAdvance)
    {
        // With 45 s of a 180 s scene gone, progress is 0.25 and the bar is 217.5 units long. The
        // clamp holds it at full width if the scene overruns.
        const double progress = std::clamp (director.timeInScene / director.sceneLength, 0.0, 1.0);
        fillBox (g, { K, H - 18.0f, (float) progress * worldRowWidth, 1.6f }, paletteAccentMint, 1.0f, clear, 0.0f);
    }
    // Must match the begin above and come before the saved graphics state is restored.
    if (layered)
        g.endTransparencyLayer();
}

void Screening::drawButton (juce::Graphics& g, int command, juce::Rectangle<float> area, const juce::String& label,
                            bool active)
{
    // The pointer is in overlay units like the area. It starts at (-1, -1), outside the buttons,
    // so none looks hovered before the mouse moves.
    const bool hovered = area.contains (pointer);
    const juce::Colour fill = active ? paletteAccentAmber : palettePanel;
    const juce::Colour text = active ? paletteBaseDeep : paletteTextInk;
    drawButtonFace (g, area, fill, text, hovered, false);
    drawText (g, label, area, 14.0f, text, true, juce::Justification::centred);
    hits.push_back ({ area, command });
}

bool Screening::keyPressed (const juce::KeyPress& key)
{
    // Letters arrive in lower case from X11 unless shifted: both cases mean the same key.
    const int code = key.getKeyCode();
    const int letter = (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    // The arrow keys step from here, so a press during a crossfade moves on from its target, not
    // from the world being left. The modulo wraps both ends; adding worldCount first keeps the
    // left step from going negative.
    const int target = director.request.worldB;
    if (code == juce::KeyPress::escapeKey)
        applyCommand (visualEscape);
    else if (code == juce::KeyPress::spaceKey)
        applyCommand (visualPlayPause);
    else if (code >= '1' && code <= '6')
        applyCommand (code - '1');
    else if (letter == 'A')
        applyCommand (visualAutoAdvance);
    else if (letter == 'F' || code == juce::KeyPress::F11Key)
        applyCommand (visualFullScreen);
    else if (code == juce::KeyPress::leftKey)
        applyCommand ((target + worldCount - 1) % worldCount);
    else if (code == juce::KeyPress::rightKey)
        applyCommand ((target + 1) % worldCount);
    else
        return false;
    return true;
}

void Screening::mouseMove (const juce::MouseEvent& event)
{
    // Converted before waking, so the repaint that follows already shows the right button as
    // hovered.
    pointer = event.position / overlayScale;
    wake();
}

void Screening::mouseDown (const juce::MouseEvent& event)
{
    press (event.position, event.getNumberOfClicks());
}

void Screening::press (juce::Point<float> position, int clicks)
{
    // A click on a faded overlay only wakes it: the buttons are not visible enough to aim at.
    const float before = overlayAlpha;
    // Sets overlayAlpha to 1, which is why the old strength is read first.
    wake();
    grabKeyboardFocus();
    if (before > 0.15f)
    {
        const auto point = position / overlayScale;
        for (const Hit& hit : hits)
            if (hit.bounds.contains (point))
            {
                // Returning here keeps a double click on a button from also toggling full screen.
                applyCommand (hit.command);
                return;
            }
    }
    if (clicks == 2)
        applyCommand (visualFullScreen);
}
}
