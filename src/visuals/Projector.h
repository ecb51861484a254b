#pragma once
#include "visuals/FrameRequest.h"
#include "visuals/GpuDevice.h"
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <memory>

namespace korvel
{
struct GpuRenderer;

using GpuDeviceFactory = std::function<std::unique_ptr<GpuDevice>()>;

// The render thread of the visuals. It owns the renderer (and its device) for its whole life and
// exchanges exactly one frame at a time with the message thread, without a lock:
// state 0 idle (the message thread owns order and result), 1 requested (the render thread owns
// both), 2 done (the message thread reads the result, then returns to 0).
class Projector : public juce::Thread
{
public:
    enum State { idle = 0, requested = 1, done = 2 };

    FrameRequest order;
    FrameResult result;
    std::atomic<int> state { idle };
    GpuDeviceFactory makeDevice; // called on the render thread when a renderer is needed

    explicit Projector (GpuDeviceFactory factory = makeGlDevice);
    // Waits for a frame being rendered, then ends the thread.
    ~Projector() override;

    // Message thread, only while idle: copies the order and wakes the render thread.
    void request (const FrameRequest& next);
    // Message thread: false unless a frame is done. Moves its error into the status and, when
    // there is none, its pixels into the last frame; then the projector is idle again.
    bool takeFrame (juce::Image& lastFrame, juce::String& status);

    void run() override;
};

// The result's BGRA rows as an ARGB image; a null image for an empty result.
juce::Image frameImage (const FrameResult& result);

// Render thread: creates the renderer when there is none and renders the order. A failure leaves
// its text in the result and drops the renderer, so that a later order starts a fresh device.
void renderVisualFrame (std::unique_ptr<GpuRenderer>& renderer, const FrameRequest& order, FrameResult& result,
                        const GpuDeviceFactory& makeDevice);
}
