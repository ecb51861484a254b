/*
 * Checks the ring that keeps the last two minutes of the master, its peak overview, and the WAV
 * writer. The ring must be prepared with a sample rate before blocks are written; copyRecent then
 * unrolls it into a buffer, oldest frame first. Playing a frame counter makes each sample tell its
 * own position. The copy takes the caller's lock and rate, because a device restart on another
 * thread may prepare the ring again while a copy is under way.
 */
#include "engine/RecentMaster.h"
#include "engine/WavWriter.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Plays `seconds` of a frame counter through the ring in 256-frame blocks.
void playCounter (RecentMaster& ring, double rate, double seconds)
{
    juce::AudioBuffer<float> bus (2, 256);
    const int64_t total = (int64_t) (rate * seconds);
    for (int64_t f = 0; f < total; f += 256)
    {
        const int n = (int) std::min<int64_t> (256, total - f);
        for (int i = 0; i < n; ++i)
        {
            // Wrapping at a million keeps the counter below 2^24, where a float still holds each
            // integer exactly. The right channel is negated so that swapped channels would show.
            bus.setSample (0, i, (float) ((f + i) % 1000000));
            bus.setSample (1, i, -(float) ((f + i) % 1000000));
        }
        ring.write (bus, n);
    }
}
}

TEST (RecentMaster, CopyHoldsTheLastTwoMinutesNewestLast)
{
    struct Case { double seconds; int64_t frames; } cases[] = { { 200.0, 5760000 }, { 30.0, 1440000 } };
    for (auto c : cases)
    {
        RecentMaster ring;
        ring.prepare (48000.0);
        playCounter (ring, 48000.0, c.seconds);
        juce::CriticalSection lock;
        std::atomic<double> rate { 48000.0 };
        juce::AudioBuffer<float> capture;
        double copiedRate = 0;
        ASSERT_TRUE (ring.copyRecent (capture, copiedRate, lock, rate));
        EXPECT_EQ (copiedRate, 48000.0);
        ASSERT_EQ (capture.getNumSamples(), c.frames);
        // After 200 s the newest frame is 9599999, read as 599999. The copy reaches back 5760000
        // frames to frame 3840000, so the first right sample is -840000. After 30 s nothing has
        // been dropped and the copy starts at frame 0.
        const int64_t newest = (int64_t) (48000.0 * c.seconds) - 1;
        EXPECT_EQ (capture.getSample (0, (int) c.frames - 1), (float) (newest % 1000000));
        EXPECT_EQ (capture.getSample (1, 0), -(float) ((newest - c.frames + 1) % 1000000));
    }
}

TEST (RecentMaster, NothingPlayedOrARestartFailsTheCopy)
{
    RecentMaster ring;
    ring.prepare (48000.0);
    juce::CriticalSection lock;
    std::atomic<double> rate { 48000.0 };
    juce::AudioBuffer<float> capture;
    double copiedRate = 0;
    EXPECT_FALSE (ring.copyRecent (capture, copiedRate, lock, rate));

    // A device restart between chunks: another thread re-prepares the ring under the lock.
    playCounter (ring, 48000.0, 1.0);
    std::atomic<bool> stop { false };
    std::atomic<int> restarts { 0 };
    std::thread restarter ([&] {
        while (! stop)
        {
            {
                // Prepare and refill share one hold of the lock, so a copy that gets the lock
                // between restarts finds audio, not an empty ring.
                const juce::ScopedLock sl (lock);
                ring.prepare (48000.0);
                playCounter (ring, 48000.0, 0.2);
            }
            ++restarts;
            std::this_thread::yield();
        }
    });
    // Copying starts once the other thread is known to be running.
    while (restarts == 0)
        std::this_thread::yield();
    int failures = 0;
    // When a restart falls inside a copy is up to the scheduler, so copies repeat until one fails
    // or five seconds pass.
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (failures == 0 && juce::Time::getMillisecondCounter() < until)
        failures += ring.copyRecent (capture, copiedRate, lock, rate) ? 0 : 1;
    stop = true;
    // The thread uses this function's locals by reference, so it has to end before they do.
    restarter.join();
    EXPECT_GT (failures, 0);
}

TEST (RecentMaster, OverviewHoldsBlockPeaks)
{
    RecentMaster ring;
    ring.prepare (1000.0); // hop 200 frames
    juce::AudioBuffer<float> bus (2, 256);
    bus.clear();
    // Peaks are absolute values over both channels: -0.75 on the right counts as 0.75. Frame 10 /
    // 200 falls in entry 0, frame 210 / 200 in entry 1.
    bus.setSample (1, 10, -0.75f);  // entry 0
    bus.setSample (0, 210, 0.5f);   // entry 1
    ring.write (bus, 256);
    EXPECT_EQ (ring.hop, 200);
    EXPECT_FLOAT_EQ (ring.overview[0], 0.75f);
    EXPECT_FLOAT_EQ (ring.overview[1], 0.5f);
    bus.clear();
    bus.setSample (0, 0, 0.25f);    // frame 256: still entry 1, raises nothing
    ring.write (bus, 256);
    EXPECT_FLOAT_EQ (ring.overview[1], 0.5f);
    EXPECT_FLOAT_EQ (ring.overview[2], 0.0f);
}

TEST (WavWriter, ReplacesAnExistingFileAndRefusesAnUnwritablePath)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-wav-" + juce::Uuid().toString());
    dir.createDirectory();
    auto file = dir.getChildFile ("out.wav");
    // 400000 bytes of old content. The new file needs 1000 frames x 2 channels x 3 bytes = 6000
    // plus headers, so a size below 10000 proves that the old tail is gone.
    file.replaceWithText (juce::String::repeatedString ("junk", 100000));
    {
        // The inner scope destroys the writer, which completes the header and closes the file
        // before it is read back.
        auto writer = createWavWriter (file, 48000.0);
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> block (2, 1000);
        block.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, 1000));
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_LT (file.getSize(), 10000);
    EXPECT_EQ (createWavWriter (dir.getChildFile ("missing/out.wav"), 48000.0), nullptr);
    dir.deleteRecursively();
}
