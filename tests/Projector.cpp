/*
 * Checks the handover of frames between a render thread and its caller, which runs from request
 * through a finished state to takeFrame. The first tests set state and result by hand with no
 * thread started, so they see the handover alone. The later ones start the thread and wait for
 * done before taking the frame, since takeFrame refuses in the other states. Recording devices
 * stand in for the GPU except in the last test, and their log hook can throw or stall inside a
 * chosen call.
 */
#include "support/RecordingDevice.h"
#include "support/VisualsTesting.h"
#include "visuals/Projector.h"
#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>

using namespace korvel;
using korvel::test::RecordingDevice;

namespace
{
// Waits (bounded) until the render thread finished the frame in flight.
bool waitUntilDone (const Projector& projector)
{
    // Up to 20000 sleeps of 1 ms, so a stuck render thread fails the test after some twenty
    // seconds instead of hanging it.
    for (int i = 0; i < 20000 && projector.state.load() != Projector::done; ++i)
        juce::Thread::sleep (1);
    return projector.state.load() == Projector::done;
}

FrameResult pixelsResult (int width, int height, std::string error = {})
{
    FrameResult result;
    result.width = width;
    result.height = height;
    // The cast comes first so that the whole product is computed in size_t; 5 by 4 pixels at 4
    // bytes give 80 bytes.
    result.pixels.assign ((size_t) width * height * 4, 0x40);
    result.error = std::move (error);
    return result;
}
}

TEST (Projector, TakeFrameWaitsForAFinishedFrame)
{
    Projector projector ([] { return std::make_unique<RecordingDevice>(); });
    const juce::Image previous (juce::Image::ARGB, 3, 2, true);
    for (const int state : { Projector::idle, Projector::requested })
    {
        projector.state = state;
        // 4 by 4 differs from the 3 by 2 image, so a frame taken too early would show.
        projector.result = pixelsResult (4, 4);
        juce::Image image = previous;
        juce::String status = "unchanged";
        EXPECT_FALSE (projector.takeFrame (image, status)) << state;
        // Image equality compares the shared pixel data, not the colours, so this proves that the
        // very same image is still held.
        EXPECT_EQ (image, previous);
        EXPECT_EQ (status, "unchanged");
        EXPECT_EQ (projector.state.load(), state);
    }
}

TEST (Projector, AFinishedFrameReplacesTheImageUnlessItFailed)
{
    struct Case { const char* name; FrameResult result; juce::String status; int width; } cases[] = {
        { "error keeps the last image", pixelsResult (2, 2, "OpenGL error 1285"), "OpenGL error 1285", 3 },
        { "good frame replaces it", pixelsResult (5, 4), "", 5 },
        { "empty frame gives no image", FrameResult {}, "", 0 },
    };
    for (Case& c : cases)
    {
        Projector projector ([] { return std::make_unique<RecordingDevice>(); });
        projector.state = Projector::done;
        projector.result = c.result;
        juce::Image image (juce::Image::ARGB, 3, 2, true);
        juce::String status = "old";
        EXPECT_TRUE (projector.takeFrame (image, status)) << c.name;
        EXPECT_EQ (status, c.status) << c.name;
        // An invalid image counts as width 0; width 3 means the starting image survived.
        EXPECT_EQ (image.isValid() ? image.getWidth() : 0, c.width) << c.name;
        EXPECT_EQ (projector.state.load(), Projector::idle);
    }
}

TEST (Projector, FrameImageKeepsTheBytesOfEachPixel)
{
    FrameResult result;
    result.width = 2;
    result.height = 2;
    // B, G, R, A per pixel, rows top to bottom.
    result.pixels = { 0x10, 0x20, 0x30, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0x00, 0xff };
    // The first pixel's bytes 10 20 30 must come out as red 30, green 20, blue 10. All four pixels
    // differ, so swapped rows, columns or channels would fail.
    const juce::Image image = frameImage (result);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0x30, 0x20, 0x10));
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (0xff, 0x00, 0x00));
    EXPECT_EQ (image.getPixelAt (0, 1), juce::Colour (0x00, 0xff, 0x00));
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0x00, 0x00, 0xff));
}

TEST (Projector, AFailedFrameIsReportedThenAFreshDeviceRendersTheNext)
{
    std::atomic<int> devices { 0 };
    Projector projector ([&devices]
    {
        auto device = std::make_unique<RecordingDevice>();
        // The post-increment gives the throwing hook to the first device alone; the second one
        // draws normally.
        if (devices++ == 0)
            device->log->before = [] (const std::string& call)
            {
                if (call == "draw")
                    throw std::runtime_error ("OpenGL error 1285");
            };
        return device;
    });
    projector.startThread();
    juce::Image image (juce::Image::ARGB, 3, 2, true);
    juce::String status;

    projector.request (korvel::test::visualsOrder (1, 64, 36));
    ASSERT_TRUE (waitUntilDone (projector));
    EXPECT_TRUE (projector.takeFrame (image, status));
    EXPECT_EQ (status, "OpenGL error 1285");
    EXPECT_EQ (image.getWidth(), 3);

    // The same result object carries the next frame: its old error must not stick.
    projector.request (korvel::test::visualsOrder (1, 64, 36));
    ASSERT_TRUE (waitUntilDone (projector));
    EXPECT_TRUE (projector.takeFrame (image, status));
    EXPECT_EQ (status, "");
    EXPECT_EQ (image.getWidth(), 64);
    // One device for the failed frame and one for the next: the failed device was not used again.
    EXPECT_EQ (devices.load(), 2);
}

TEST (Projector, DestructionWaitsForTheFrameInFlight)
{
    // Declared before the projector because the render thread writes to both through references.
    std::atomic<bool> started { false }, finished { false };
    auto projector = std::make_unique<Projector> ([&]
    {
        auto device = std::make_unique<RecordingDevice>();
        device->log->before = [&] (const std::string& call)
        {
            if (call != "readBack")
                return;
            started = true;
            juce::Thread::sleep (150); // a slow frame: the destructor arrives meanwhile
            finished = true;
        };
        return device;
    });
    projector->startThread();
    projector->request (korvel::test::visualsOrder (2, 32, 18));
    // The frame must have reached readBack before the projector is destroyed; otherwise the
    // destructor could win the race and finished would stay false.
    for (int i = 0; i < 20000 && ! started; ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (started.load());
    // Runs the destructor on this thread. As finished is set after the 150 ms sleep, finding it
    // true right afterwards shows that the destructor waited.
    projector.reset();
    EXPECT_TRUE (finished.load());
}

TEST (Projector, RendersOnTheGpuOnItsOwnThread)
{
    Projector projector; // the OpenGL device, made and released on the render thread
    projector.startThread();
    juce::Image image;
    juce::String status = "old";
    // Two requests in a row on one projector, so the thread has to go on serving after its first
    // frame is taken.
    for (const int world : { 5, 0 })
    {
        projector.request (korvel::test::visualsOrder (world, 48, 27));
        ASSERT_TRUE (waitUntilDone (projector));
        EXPECT_TRUE (projector.takeFrame (image, status));
        EXPECT_EQ (status, "") << world;
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 48);
        EXPECT_EQ (image.getHeight(), 27);
        EXPECT_EQ (image.getPixelAt (20, 10).getAlpha(), 255);
    }
}
