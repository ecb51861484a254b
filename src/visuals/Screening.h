#pragma once
#include "visuals/Projector.h"
#include "visuals/VisualDirector.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <initializer_list>
#include <vector>

namespace korvel
{
struct Studio;

// The visual commands shared by the overlay's buttons, the keys and the self-tests. Commands 0 to 5
// choose that world by hand; anything else only wakes the overlay.
enum VisualCommand
{
    visualAutoAdvance = 10, // toggle, with a fresh playlist
    visualSceneLength = 11, // 120 -> 180 -> 300 -> 600 s
    visualMotion = 12,      // Slow -> Natural -> Fast
    visualRenderHeight = 13, // 1080 -> 1440 -> 720
    visualFrameRate = 14,   // 30 -> 60 -> 24 fps
    visualPlayPause = 15,
    visualFullScreen = 16,
    visualEscape = 17
};

// The size of the frame rendered for a component of width x height pixels: never larger than the
// window, at most maxHeight high and 1.9 x maxHeight wide, and at least 8 x 8.
juce::Point<int> visualRenderSize (int width, int height, int maxHeight);
// The overlay's scale for a component of width x height pixels: 1 at 930 x 490, at most 1.25.
float visualOverlayScale (int width, int height);
// The entry after `value` in a cycle; a value outside the cycle starts it again from its first entry.
int nextInCycle (std::initializer_list<int> cycle, int value);

// The visuals' content: a timer that orders one frame per tick from the director and hands it to the
// render thread, a paint that stretches the last frame over the component under a fading control
// overlay, and the keys, clicks and commands that choose worlds and settings. Message thread only;
// the projector's order, result and state are all it shares with the render thread.
class Screening : public juce::Component, public juce::Timer
{
public:
    // A clickable rectangle of the last overlay paint, in overlay units.
    struct Hit
    {
        juce::Rectangle<float> bounds;
        int command = 0;
    };

    Studio& studio;
    std::function<void()> onPlayPause, onEscape, onFullScreen; // filled by the window
    Projector projector;
    juce::Image lastFrame;     // null until the first frame arrives
    VisualDirector director;
    juce::String status;       // the renderer's error text; not empty stops the visuals for good
    double lastRequestTime = 0.0, lastActivityTime = 0.0; // high-resolution milliseconds
    float overlayAlpha = 1.0f, overlayScale = 1.0f;
    juce::Point<float> pointer { -1.0f, -1.0f }; // overlay units
    int frameRate = 30;
    int maxHeight = 1080;      // of the rendered frame
    std::vector<Hit> hits;     // rebuilt by every paint that draws the overlay

    explicit Screening (Studio& studio, GpuDeviceFactory makeDevice = makeGlDevice);
    // Stops the timer; the projector's destructor waits for a frame in flight.
    ~Screening() override;

    void applyCommand (int command);
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;

    // One timer tick at `now` (high-resolution ms); `onScreen` is false while the component is not
    // showing or its window is minimised.
    void tick (double now, bool onScreen);
    // Orders the next frame: the render size, the director's work for dt seconds, the request.
    void requestFrame (double dt);
    // Fades the overlay out 3.25 s after it was last woken, over 0.85 s; hides the cursor at 0.
    void fadeOverlay (double now);
    // A press at `position` (pixels) with the platform's click count.
    void press (juce::Point<float> position, int clicks);
    // The overlay at full strength with the normal cursor, counting from now.
    void wake();
    // The target while a crossfade runs, else the current world.
    int worldOnScreen() const;
    bool isFullScreen() const;

private:
    void drawOverlay (juce::Graphics& g);
    void drawButton (juce::Graphics& g, int command, juce::Rectangle<float> area, const juce::String& label,
                     bool active);
};
}
