#include "visuals/Projector.h"
#include "visuals/GpuRenderer.h"
#include <cstring>
#include <exception>

namespace korvel
{
Projector::Projector (GpuDeviceFactory factory) : juce::Thread ("Korvel visuals"), makeDevice (std::move (factory))
{
}

Projector::~Projector()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void Projector::request (const FrameRequest& next)
{
    jassert (state.load() == idle);
    order = next; // the ribbons' copy keeps its capacity
    state.exchange (requested);
    notify();
}

bool Projector::takeFrame (juce::Image& lastFrame, juce::String& status)
{
    if (state.load() != done)
        return false;
    status = juce::String::fromUTF8 (result.error.c_str());
    if (status.isEmpty())
        lastFrame = frameImage (result);
    state.exchange (idle);
    return true;
}

void Projector::run()
{
    std::unique_ptr<GpuRenderer> renderer;
    while (! threadShouldExit())
    {
        if (state.load() == requested)
        {
            renderVisualFrame (renderer, order, result, makeDevice);
            state.exchange (done);
        }
        else
        {
            wait (250);
        }
    }
    renderer.reset(); // GPU objects go on the thread that made them
}

juce::Image frameImage (const FrameResult& result)
{
    const size_t bytes = (size_t) result.width * (size_t) result.height * 4;
    if (result.width <= 0 || result.height <= 0 || result.pixels.size() < bytes)
        return {};
    juce::Image image (juce::Image::ARGB, result.width, result.height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    // B, G, R, A bytes are the framework's ARGB pixels in memory on little-endian machines.
    const size_t row = (size_t) result.width * 4;
    for (int y = 0; y < result.height; ++y)
        std::memcpy (bitmap.getLinePointer (y), result.pixels.data() + row * (size_t) y, row);
    return image;
}

void renderVisualFrame (std::unique_ptr<GpuRenderer>& renderer, const FrameRequest& order, FrameResult& result,
                        const GpuDeviceFactory& makeDevice)
{
    // The result is reused: a good frame after a failed one must not carry the old error.
    result.error.clear();
    result.width = result.height = 0;
    try
    {
        if (renderer == nullptr)
            renderer = std::make_unique<GpuRenderer> (makeDevice());
        renderer->render (order, result);
    }
    catch (const std::exception& failure)
    {
        result.error = failure.what();
        result.width = result.height = 0;
        result.pixels.clear();
        renderer.reset();
    }
}
}
