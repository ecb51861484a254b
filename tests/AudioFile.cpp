/*
 * Checks how audio is decoded into two-channel samples with a loudness gain, which input is
 * refused with which message, and how a library entry changes sampler settings. decodeAudioFile is
 * run on real files written to a temporary folder, while decodeAudio gets a reader that merely
 * claims extreme lengths and rates. Most tests walk a table of cases and put the case into the
 * failure message.
 */
#include "libraries/AudioFile.h"
#include "libraries/SampleLibrary.h"
#include "map/document/Node.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace korvel;
using korvel::test::TempFolder;
using korvel::test::filled;
using korvel::test::writeAudio;
using korvel::test::writeWav;

namespace
{
const juce::String unreadable = "Unsupported or unreadable audio file";

float sine (int i, double hertz, double rate) { return (float) std::sin (juce::MathConstants<double>::twoPi * hertz * i / rate); }

// A reader that claims any length and rate and delivers silence (or fails), without a file.
struct ClaimingReader : juce::AudioFormatReader
{
    bool readSucceeds = true;

    // The base class gets no stream and leaves it to the subclass to fill in the format fields.
    ClaimingReader (juce::int64 frames, double rate, unsigned int channels) : juce::AudioFormatReader (nullptr, "claim")
    {
        lengthInSamples = frames;
        sampleRate = rate;
        numChannels = channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int numSamples) override
    {
        // The buffers are typed as int but hold floats here; an all-zero int is also 0.0f, so one
        // fill serves. A null entry is a channel the caller does not want.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill (dest[c] + offset, dest[c] + offset + numSamples, 0);
        return readSucceeds;
    }
};
}

TEST (AudioFile, GeneratedWavFilesGetTheirLoudnessGainOrTheRightRefusal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // Bits matter for the values: 16-bit samples cannot hold NaN or infinity, so that case is
        // written with 32.
        int channels, frames, bits;
        std::function<float (int, int)> value;
        const char* error;   // null: loads
        float gain;
    };
    // The expected gain is 0.21 over the RMS of the louder channel, with 4 for silence. A
    // half-scale sine has an RMS of 0.354 and gets 0.594; 441 Hz fits whole periods into the file,
    // which keeps the RMS exact. The click's RMS of 0.032 would ask for 6.64, yet its peak of 1
    // holds the gain at 1.15. Non-finite samples count as zeros but still as frames: 998 of 1000
    // remain, hence the root, and the tolerance is tight enough to tell 0.2102 from 0.21.
    const Case cases[] = {
        { "63 frames", 1, 63, 16, [] (int, int i) { return 0.5f * sine (i, 440, 44100); }, "unreadable", 0 },
        { "64 frames", 1, 64, 16, [] (int, int) { return 0.0f; }, nullptr, 4.0f },
        { "silence", 2, 1000, 16, [] (int, int) { return 0.0f; }, nullptr, 4.0f },
        { "full-scale square", 2, 1000, 32, [] (int, int i) { return (i / 50) % 2 ? 1.0f : -1.0f; }, nullptr, 0.21f },
        { "half-scale sine", 2, 44100, 32, [] (int, int i) { return 0.5f * sine (i, 441, 44100); }, nullptr,
          (float) (0.21 / (0.5 / std::sqrt (2.0))) },
        { "one click", 2, 1000, 32, [] (int c, int i) { return c == 0 && i == 10 ? 1.0f : 0.0f; }, nullptr, 1.15f },
        { "louder right channel", 2, 44100, 32, [] (int c, int i) { return (c == 0 ? 0.1f : 0.3f) * sine (i, 441, 44100); },
          nullptr, (float) (0.21 / (0.3 / std::sqrt (2.0))) },
        { "non-finite samples", 2, 1000, 32,
          [=] (int c, int i) { return i == 5 ? (c == 0 ? nan : inf) : (i == 6 ? -inf : ((i / 50) % 2 ? 1.0f : -1.0f)); },
          nullptr, 0.21f * (float) std::sqrt (1000.0 / 998.0) },
    };
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        const auto file = temp / (juce::String (c.name) + ".wav");
        const auto audio = filled (c.channels, c.frames, c.value);
        ASSERT_TRUE (writeWav (file, audio, 44100.0, c.bits)) << c.name;
        juce::String error;
        const auto data = decodeAudioFile (formats, file, error);
        // The table's text only marks a refusal; the message compared is the full constant.
        if (c.error != nullptr)
        {
            EXPECT_EQ (data, nullptr) << c.name;
            EXPECT_EQ (error, unreadable) << c.name;
            continue;
        }
        ASSERT_NE (data, nullptr) << c.name << ": " << error;
        EXPECT_EQ (data->audio.getNumChannels(), 2);
        EXPECT_EQ (data->audio.getNumSamples(), c.frames) << c.name;
        EXPECT_EQ (data->sourceRate, 44100.0);
        EXPECT_NEAR (data->gain, c.gain, 1e-4f) << c.name;
        // Non-finite input must have been replaced in the stored samples, not just left out of the
        // gain.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_TRUE (std::isfinite (data->audio.getSample (ch, i))) << c.name;
        if (c.channels == 1)
        {
            for (int i = 0; i < c.frames; ++i)
                ASSERT_EQ (data->audio.getSample (0, i), data->audio.getSample (1, i)) << "mono fills both channels";
        }
    }

    auto text = temp / "notes.wav";
    // The extension promises audio, so the refusal has to come from the content.
    text.replaceWithText ("not audio");
    juce::String error;
    EXPECT_EQ (decodeAudioFile (formats, text, error), nullptr);
    EXPECT_EQ (error, unreadable);
    // Cleared so that the next check cannot pass on the message left by the previous call.
    error = {};
    EXPECT_EQ (decodeAudioFile (formats, temp / "missing.wav", error), nullptr);
    EXPECT_EQ (error, unreadable);
}

TEST (AudioFile, MonoFileFillsBothChannelsWithTheSameSamples)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = temp / "mono.wav";
    // One period is 160 frames, so a sample falls exactly on the crest of 0.4.
    ASSERT_TRUE (writeWav (file, filled (1, 4800, [] (int, int i) { return 0.4f * sine (i, 300, 48000); }), 48000.0, 24));
    juce::String error;
    const auto data = decodeAudioFile (formats, file, error);
    ASSERT_NE (data, nullptr) << error;
    float peak = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        ASSERT_EQ (data->audio.getSample (0, i), data->audio.getSample (1, i));
        peak = std::max (peak, std::abs (data->audio.getSample (1, i)));
    }
    // The samples keep their level: neither the copy to two channels nor the gain, about 0.74 for
    // this tone, is worked into them.
    EXPECT_NEAR (peak, 0.4f, 1e-3f);
}

TEST (AudioFile, FrameLimitsRatesAndReadFailures)
{
    struct Case { juce::int64 frames; double rate; unsigned int channels; bool readSucceeds; const char* error; };
    // The rows sit on both sides of each limit: 64 frames at least, 24 million at most, and rates
    // from 1000 to 768000, all inclusive. NaN has its own row because it compares false with both
    // rate limits and would slip past a test for too low or too high. The largest 64-bit length
    // shows that the limit is applied before the length is narrowed to int.
    const Case cases[] = {
        { 63, 44100.0, 2, true, "Unsupported or unreadable audio file" },
        { 64, 44100.0, 2, true, nullptr },
        { 1000, 44100.0, 0, true, "Unsupported or unreadable audio file" },
        { 1000, 0.0, 2, true, "Unsupported or unreadable audio file" },
        { 1000, 999.0, 2, true, "Unsupported or unreadable audio file" },
        { 1000, 1000.0, 2, true, nullptr },
        { 1000, 768000.0, 2, true, nullptr },
        { 1000, 768001.0, 2, true, "Unsupported or unreadable audio file" },
        { 1000, std::numeric_limits<double>::quiet_NaN(), 2, true, "Unsupported or unreadable audio file" },
        { 1000, 44100.0, 6, true, nullptr },
        { 1000, 44100.0, 2, false, "Could not read sample" },
        { 24000000, 48000.0, 1, true, nullptr },
        { 24000001, 48000.0, 1, true, "Sample too long \xc2\xb7 24 million frames maximum" },
        { std::numeric_limits<juce::int64>::max(), 48000.0, 1, true, "Sample too long \xc2\xb7 24 million frames maximum" },
    };
    for (const auto& c : cases)
    {
        ClaimingReader reader (c.frames, c.rate, c.channels);
        reader.readSucceeds = c.readSucceeds;
        juce::String error;
        // The reader lives on the stack, so decodeAudio must not take ownership of it.
        const auto data = decodeAudio (&reader, error);
        if (c.error != nullptr)
        {
            EXPECT_EQ (data, nullptr) << c.frames << " at " << c.rate;
            // The length message contains non-ASCII bytes, which need fromUTF8; the plain
            // constructor expects ASCII.
            EXPECT_EQ (error, juce::String::fromUTF8 (c.error)) << c.frames << " at " << c.rate;
            continue;
        }
        ASSERT_NE (data, nullptr) << c.frames << " at " << c.rate << ": " << error;
        EXPECT_EQ (data->audio.getNumSamples(), (int) c.frames);
        EXPECT_EQ (data->audio.getNumChannels(), 2);
        EXPECT_EQ (data->sourceRate, c.rate);
        // The reader delivers only silence, so each accepted case ends at the gain's ceiling.
        EXPECT_EQ (data->gain, 4.0f);
    }
    juce::String error;
    // A null reader, as for an unknown format, is refused with the same message instead of
    // crashing.
    EXPECT_EQ (decodeAudio (nullptr, error), nullptr);
    EXPECT_EQ (error, unreadable);
}

TEST (AudioFile, EveryFormatOfTheLibraryDecodes)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Each channel has its own amplitude, so swapped or mixed channels would fail the peak checks.
    const auto audio = filled (2, 22050, [] (int c, int i) { return (c == 0 ? 0.5f : 0.25f) * sine (i, 441, 44100); });
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case { const char* extension; juce::AudioFormat* format; int bits; };
    const Case cases[] = { { "wav", &wav, 16 }, { "aif", &aiff, 16 }, { "aiff", &aiff, 24 }, { "flac", &flac, 16 }, { "ogg", &ogg, 16 } };
    for (const auto& c : cases)
    {
        const auto file = temp / (juce::String ("tone.") + c.extension);
        ASSERT_TRUE (writeAudio (*c.format, file, audio, 44100.0, c.bits)) << c.extension;
        juce::String error;
        const auto data = decodeAudioFile (formats, file, error);
        ASSERT_NE (data, nullptr) << c.extension << ": " << error;
        // A codec may end a few frames off. The peak checks below stop at 22000 to stay within a
        // file that is 2 frames short, and their tolerance of 0.05 allows for lossy compression.
        EXPECT_NEAR (data->audio.getNumSamples(), 22050, 2) << c.extension;
        EXPECT_EQ (data->sourceRate, 44100.0) << c.extension;
        EXPECT_NEAR (data->audio.getMagnitude (0, 0, 22000), 0.5f, 0.05f) << c.extension;
        EXPECT_NEAR (data->audio.getMagnitude (1, 0, 22000), 0.25f, 0.05f) << c.extension;
    }

    // JUCE writes no MP3; Debian's ffmpeg makes one when it is there.
    const auto source = temp / "tone.wav";
    const auto mp3 = temp / "tone.mp3";
    // The input is the file left by the loop's first case. A missing program, more than 30 seconds
    // or no output file skips the rest; since a skip leaves the test at once, this part has to
    // stay behind the other formats.
    juce::ChildProcess ffmpeg;
    if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-loglevel", "error", "-y", "-i", source.getFullPathName(),
                                            mp3.getFullPathName() }, 0)
        || ! ffmpeg.waitForProcessToFinish (30000) || ! mp3.existsAsFile())
        GTEST_SKIP() << "ffmpeg unavailable: MP3 decoding not checked";
    juce::String error;
    const auto data = decodeAudioFile (formats, mp3, error);
    ASSERT_NE (data, nullptr) << error;
    // MP3 encoding pads the sound with extra frames, so only a lower bound holds, and the peak is
    // measured away from both ends.
    EXPECT_GE (data->audio.getNumSamples(), 22050);
    EXPECT_EQ (data->sourceRate, 44100.0);
    EXPECT_NEAR (data->audio.getMagnitude (0, 4000, 16000), 0.5f, 0.05f);
}

TEST (AudioFile, LibraryEntrySuggestsTheSamplerSettings)
{
    struct Case
    {
        const char* name;
        // A key of 0 or below leaves the root note alone and turns tracking off. A valid key sets
        // the root note, but tracking and fine follow only from a confidence of 0.05 up. Fine is
        // 0.5 - cents / 200, clamped: 20 gives 0.4, -20 gives 0.6, and -150 would give 1.25 and
        // ends at 1.
        int key; float confidence, cents; bool loop; int bpm; float length;
        // Loops get playback 3 and lose sync when they have no tempo. A one-shot of 1.5 seconds
        // gets playback 2 and no attack, while one of 3 seconds keeps what was set.
        int rootNote; bool tracking; float fine; int playback; bool sync; float attack;
    };
    // Before: rootNote 48, tracking on, fine 0.7, playback 1, sync on, attack 0.3.
    const Case cases[] = {
        { "key 0", 0, 0.9f, 0, false, 0, 3.0f, 48, false, 0.7f, 1, true, 0.3f },
        { "key -1", -1, 0.9f, 0, false, 0, 3.0f, 48, false, 0.7f, 1, true, 0.3f },
        { "unsure key", 57, 0.04f, 20, false, 0, 3.0f, 57, false, 0.7f, 1, true, 0.3f },
        { "sure key", 57, 0.3f, 20, false, 0, 3.0f, 57, true, 0.4f, 1, true, 0.3f },
        { "confidence 0.05", 57, 0.05f, -20, false, 0, 3.0f, 57, true, 0.6f, 1, true, 0.3f },
        { "far cents", 57, 0.3f, -150, false, 0, 3.0f, 57, true, 1.0f, 1, true, 0.3f },
        { "loop without tempo", -1, 0, 0, true, 0, 1.0f, 48, false, 0.7f, 3, false, 0.3f },
        { "loop with tempo", -1, 0, 0, true, 120, 8.0f, 48, false, 0.7f, 3, true, 0.3f },
        { "short one-shot", -1, 0, 0, false, 0, 1.5f, 48, false, 0.7f, 2, true, 0.0f },
        { "three-second one-shot", -1, 0, 0, false, 0, 3.0f, 48, false, 0.7f, 1, true, 0.3f },
    };
    for (const auto& c : cases)
    {
        NodeParams p;
        p.rootNote = 48;
        p.tracking = true;
        p.fine = 0.7f;
        p.playback = 1;
        p.sync = true;
        p.attack = 0.3f;
        // Matches no case, so the last check proves that the entry's tempo is copied even when it
        // is 0.
        p.sourceBpm = 77;
        SampleEntry e;
        e.key = c.key;
        e.confidence = c.confidence;
        e.cents = c.cents;
        e.loop = c.loop;
        e.bpm = c.bpm;
        e.length = c.length;
        applySampleEntry (p, e);
        EXPECT_EQ (p.rootNote, c.rootNote) << c.name;
        EXPECT_EQ (p.tracking, c.tracking) << c.name;
        EXPECT_NEAR (p.fine, c.fine, 1e-6f) << c.name;
        EXPECT_EQ (p.playback, c.playback) << c.name;
        EXPECT_EQ (p.sync, c.sync) << c.name;
        // Compared exactly, because the attack is either untouched or set to 0, whereas fine is
        // calculated.
        EXPECT_EQ (p.attack, c.attack) << c.name;
        EXPECT_EQ (p.sourceBpm, c.bpm) << c.name;
    }
}
