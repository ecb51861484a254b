/*
 * Tests the offline render from the outside: most cases start the built executable in a temporary
 * folder and then look at its exit code, the WAV and any session file left there. The arguments
 * after --render are the file, the scene, the seconds and optionally a seed and --session. The
 * helpers run the process, read the WAV back through JUCE and, where sox is installed, compare its
 * reading too. Exit code 0 means success, while 1, 3 and 4 tell different failures apart.
 */
#include "app/Modes.h"
#include "support/TempFolder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Runs the built executable with the arguments; returns its exit code (-1 when it hung) and,
// when asked, what it wrote to stdout and stderr.
int runKorvel (const juce::StringArray& arguments, const juce::File& workingFolder, juce::String* output = nullptr)
{
    juce::StringArray command { KORVEL_EXECUTABLE };
    command.addArray (arguments);
    // The working directory belongs to the whole process. It is changed just long enough for the
    // child to inherit it, so that relative names such as out.wav land in the test's folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    workingFolder.setAsCurrentWorkingDirectory();
    juce::ChildProcess child;
    const bool started = child.start (command, output != nullptr ? juce::ChildProcess::wantStdOut
                                                                     | juce::ChildProcess::wantStdErr : 0);
    previous.setAsCurrentWorkingDirectory();
    // The output is read to its end before the wait, because a child that fills its pipe would
    // block and not exit.
    if (started && output != nullptr)
        *output = child.readAllProcessOutput();
    // A process that could not be started gives -1 as well. The limit is in milliseconds, so two
    // minutes.
    if (! started || ! child.waitForProcessToFinish (120000))
        return -1;
    return (int) child.getExitCode();
}

struct Wav
{
    juce::int64 frames = 0;
    double rate = 0;
    unsigned bits = 0, channels = 0;
    // Starts at full scale so that an unreadable file cannot pass for one that ends in silence.
    float lastPeak = 1.0f;
};

Wav readWav (const juce::File& file)
{
    Wav result;
    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence the release; the final true has the stream deleted
    // when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return result;
    result = { reader->lengthInSamples, reader->sampleRate, reader->bitsPerSample, reader->numChannels, 1.0f };
    juce::AudioBuffer<float> tail (2, 16);
    // Fetches the last 16 frames. The peak is then taken at index 15 alone, over both channels, so
    // only the very last frame counts.
    reader->read (&tail, 0, 16, reader->lengthInSamples - 16, true, true);
    result.lastPeak = tail.getMagnitude (15, 1);
    return result;
}

// What sox reads of the file: "rate bits channels frames", or empty without sox.
juce::String soxView (const juce::File& file)
{
    juce::ChildProcess soxi;
    juce::String result;
    for (const char* flag : { "-r", "-b", "-c", "-s" })
    {
        if (! soxi.start (juce::StringArray { "soxi", flag, file.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return {};
        result << soxi.readAllProcessOutput().trim() << " ";
    }
    // A run that prints nothing adds just a space, which the trim removes, so the result is then
    // empty too.
    return result.trim();
}
}

// Ten seconds at 48000 frames each are 480000. The last frame must be below 1e-4, which is 80 dB
// under full scale.
TEST (OfflineRender, TenSecondsGiveEveryFrameFadingToSilence)
{
    test::TempFolder temp;
    ASSERT_EQ (runKorvel ({ "--render", "out.wav", "0", "10" }, temp.folder), 0);
    const auto file = temp.folder.getChildFile ("out.wav");
    const auto wav = readWav (file);
    EXPECT_EQ (wav.frames, 480000);
    EXPECT_EQ (wav.rate, 48000.0);
    EXPECT_EQ (wav.bits, 24u);
    EXPECT_EQ (wav.channels, 2u);
    EXPECT_LT (wav.lastPeak, 1e-4f);
    const auto sox = soxView (file);
    if (sox.isNotEmpty())
    {
        EXPECT_EQ (sox, "48000 24 2 480000");
    }
    EXPECT_FALSE (temp.folder.getChildFile ("out.korvel").exists()) << "no session unless asked";
}

TEST (OfflineRender, SameSceneAndSeedGiveTheSameFileAndAnOldFileIsReplaced)
{
    test::TempFolder temp;
    const auto first = temp.folder.getChildFile ("a.wav"), second = temp.folder.getChildFile ("b.wav");
    // About 2.2 million bytes of old text: a render that appended to them would fail the byte
    // comparison below.
    second.replaceWithText (juce::String::repeatedString ("stale take ", 200000));
    ASSERT_EQ (runKorvel ({ "--render", "a.wav", "3", "10", "77" }, temp.folder), 0);
    ASSERT_EQ (runKorvel ({ "--render", "b.wav", "3", "10", "77" }, temp.folder), 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b);
    // Two equally empty files would match as well, so the length is checked too.
    EXPECT_EQ (readWav (second).frames, 480000);
}

TEST (OfflineRender, SessionGoesBesideTheWavAsAFreshSibling)
{
    test::TempFolder temp;
    const auto existing = temp.folder.getChildFile ("out.korvel");
    existing.replaceWithText ("keep me");
    // Worked out before the render, since the answer depends on what is on disk; afterwards this
    // name is taken and the call would give another.
    const auto fresh = existing.getNonexistentSibling(); // the framework's naming: "out(2).korvel"
    ASSERT_EQ (runKorvel ({ "--render", "out.wav", "1", "10", "5", "--session" }, temp.folder), 0);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    ASSERT_TRUE (fresh.existsAsFile());
    auto xml = juce::XmlDocument::parse (fresh);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Korvel"));
    EXPECT_GT (xml->getNumChildElements(), 2);
}

TEST (OfflineRender, FailuresGiveTheirExitCodesAndLeaveNoHalfFile)
{
    test::TempFolder temp;
    EXPECT_EQ (runKorvel ({ "--render", "missing/out.wav", "0", "10" }, temp.folder), 1);

    // A name the WAV can have but its session cannot: the session's extension is longer.
    const juce::String base = juce::String::repeatedString ("x", 250);
    // 250 characters plus .wav make 254, within the common limit of 255 for a file name, while
    // .korvel makes 257. This call runs in the test's own process, with a session asked for.
    EXPECT_EQ (renderOffline (temp.folder.getChildFile (base + ".wav"), 0, 10, 583133, true), 3);
    EXPECT_FALSE (temp.folder.getChildFile (base + ".wav").exists()) << "no header-only WAV is left";
}

// Without Omnisphere and its library the Omnisphere scene cannot be built: a render of it
// says so and writes nothing, instead of a minute of silence reported as success.
TEST (OfflineRender, SceneThatCannotBeBuiltExitsFourAndWritesNothing)
{
    test::TempFolder temp;
    // The child inherits the environment, so both variables must be set before it starts. Neither
    // folder is created, so nothing can be found there.
    const test::ScopedEnvironment library ("KORVEL_OMNISPHERE_LIBRARY", (temp / "no library").getFullPathName());
    const test::ScopedEnvironment plugins ("KORVEL_VST3_PATH", (temp / "no plug-ins").getFullPathName());
    juce::String output;
    EXPECT_EQ (runKorvel ({ "--render", "out.wav", "5", "60", "--session" }, temp.folder, &output), 4);
    EXPECT_TRUE (output.contains ("Omnisphere 3 or STEAM library unavailable")) << output;
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no WAV, no session";

    // An earlier render at that path stays as it was.
    const auto earlier = temp / "out.wav";
    ASSERT_TRUE (earlier.replaceWithText ("earlier"));
    // The failure has to be noticed before the output file is replaced, or the earlier content
    // would be gone.
    EXPECT_EQ (runKorvel ({ "--render", "out.wav", "5", "10" }, temp.folder), 4);
    EXPECT_EQ (earlier.loadFileAsString(), "earlier");
}
