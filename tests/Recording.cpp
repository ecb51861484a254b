/*
 * Checks recording to disk and the audition of a sample, both by rendering blocks directly instead
 * of through an audio device. Rendered blocks go through a queue that the writer thread empties
 * into the WAV, and stopRecording has to come before the file is read. A queue that fills up
 * raises writeFailed. The audition mixes a window of a sample, given as fractions of its length,
 * into the output buffer.
 */
#include "engine/Engine.h"
#include "support/EngineTesting.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

LiveMap mapWithAPad()
{
    LiveMap map;
    test::addNode (map, 1, 0);
    map.connect (1, 0, 1, 1.0f);
    return map;
}
}

TEST (Recording, TwoHundredBlocksGiveEveryFrameAt24Bits)
{
    test::TempFolder folder;
    const auto file = folder.folder.getChildFile ("take.wav");
    Engine engine;
    engine.commit (mapWithAPad());
    engine.playing = true;
    ASSERT_TRUE (engine.startRecording (file));
    // 200 blocks of 512 frames make the 102400 expected in the file.
    for (int block = 0; block < 200; ++block)
        test::renderBlock (engine, 512);
    engine.stopRecording();
    EXPECT_FALSE (engine.writeFailed.load());

    auto reader = readWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 102400);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);

    EXPECT_FALSE (engine.startRecording (folder.folder.getChildFile ("missing/take.wav")));
}

TEST (Recording, AFullWriterQueueRaisesWriteFailedAndRecordingGoesOn)
{
    test::TempFolder folder;
    Engine engine;
    engine.playing = true;
    // With the thread stopped the queue must fill up. The loop offers at most 300 x 4096 = 1228800
    // frames and ends as soon as the flag is raised.
    engine.writerThread.stopThread (1000); // nothing drains the queue now
    ASSERT_TRUE (engine.startRecording (folder.folder.getChildFile ("take.wav")));
    for (int block = 0; block < 300 && ! engine.writeFailed.load(); ++block)
        test::renderBlock (engine, 4096);
    EXPECT_TRUE (engine.writeFailed.load());
    // Restarted before stopRecording so that the queued audio has a thread to write it again.
    engine.writerThread.startThread();
    engine.stopRecording();
}

TEST (Audition, PlaysTheWindowWithEdgeFadesWithinBounds)
{
    Engine engine;
    auto sample = std::make_shared<SampleData>();
    sample->sourceRate = 48000.0;
    sample->gain = 4.0f;
    sample->audio.setSize (2, 4 * 48000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (sample->audio.getWritePointer (c), 1.0f, 4 * 48000);
    engine.map.volume = 1.0f;
    // A quarter to a half of 4 s is a window of one second, 48000 frames. Progress reads -1 until
    // the audition is mixed, and again once the window has run out.
    engine.setPreview (sample, 0.25f, 0.5f);
    EXPECT_EQ (engine.auditionProgress.load(), -1.0f);

    // 512 frames longer than the window, so the silence after it is covered too.
    juce::AudioBuffer<float> out (2, 48000 + 512);
    out.clear();
    engine.mixAudition (out.getArrayOfWritePointers(), 2, 48000 + 512);
    EXPECT_EQ (engine.auditionProgress.load(), -1.0f);

    // 0.44 x 4 = 1.76 is above the ceiling, so the middle of the window sits at 0.95 while frame
    // 200 is still fading in.
    const float full = 0.44f * 4.0f;
    EXPECT_NEAR (out.getSample (0, 0), 0.0f, 1e-6f) << "fades in";
    EXPECT_GT (out.getSample (0, 200), 0.0f);
    EXPECT_LT (out.getSample (0, 200), std::min (full, 0.95f));
    EXPECT_FLOAT_EQ (out.getSample (1, 24000), 0.95f) << "never beyond 0.95";
    EXPECT_EQ (out.getSample (0, 48000), 0.0f) << "one second, then silence";
    EXPECT_LT (out.getSample (0, 47990), 0.2f) << "fades out";
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_LE (std::abs (out.getSample (0, i)), 0.95f);

    // Fractions outside 0..1 are held to the sample; empty data stops the audition.
    engine.setPreview (sample, -3.0f, 7.0f);
    EXPECT_EQ (engine.auditionStart, 0.0);
    EXPECT_EQ (engine.auditionEnd, 4.0 * 48000);
    out.clear();
    engine.mixAudition (out.getArrayOfWritePointers(), 2, 512);
    // 512 of 192000 frames have played, so the audition is still running when the null sample
    // replaces it.
    EXPECT_GT (engine.auditionProgress.load(), 0.0f);
    engine.setPreview (nullptr, 0.0f, 1.0f);
    out.clear();
    engine.mixAudition (out.getArrayOfWritePointers(), 2, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
}
