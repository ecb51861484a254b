/*
 * Runs the device, preview and visual series from end to end in a temporary folder and judges them
 * by exit code, report text and the pictures they leave under "build/". SeriesFolder gives a test
 * its own working directory and points the search paths inside it, so the results don't depend on
 * what the machine holds. It has to be created before the series is started, because the series
 * find "build/" through the working directory. The argument test needs no folder and calls
 * readDeviceSeries directly.
 */
#include "support/TempFolder.h"
#include "interface/Live.h"
#include "selftest/DeviceSeries.h"
#include "selftest/Suites.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// A working folder without "build/", and no plug-ins, patches or samples of the machine.
struct SeriesFolder
{
    // Declared first because the members below build their paths from it, and so destroyed last:
    // the destructor body has moved the process out of the folder before temp goes.
    test::TempFolder temp { "korvel-series" };
    test::ScopedEnvironment vst3 { "KORVEL_VST3_PATH", (temp / "vst3").getFullPathName() };
    test::ScopedEnvironment patches { "KORVEL_OMNISPHERE_LIBRARY", (temp / "patches").getFullPathName() };
    test::ScopedEnvironment samples { "KORVEL_SAMPLE_ROOT", (temp / "samples").getFullPathName() };
    test::ScopedEnvironment program { "KORVEL_PROGRAM_DIR", (temp / "program").getFullPathName() };
    test::ScopedEnvironment sononym { "KORVEL_SONONYM_DATA", (temp / "sononym").getFullPathName() };
    // Read before the constructor body changes the directory; read any later, it would hold the
    // temporary folder and the destructor would restore nothing.
    juce::File previous = juce::File::getCurrentWorkingDirectory();

    SeriesFolder() { temp.folder.setAsCurrentWorkingDirectory(); }
    ~SeriesFolder() { previous.setAsCurrentWorkingDirectory(); }
    juce::File build (const juce::String& name) const { return temp / ("build/" + name); }
};

// Empty strings are dropped, so an empty argument line gives an empty array and not one blank
// token, and doubled spaces add nothing.
juce::StringArray tokens (const char* line)
{
    juce::StringArray result;
    result.addTokens (line, " ", "");
    result.removeEmptyStrings();
    return result;
}
}

TEST (DeviceSeries, ArgumentsClampAndDefault)
{
    struct Case
    {
        bool dense;
        const char* arguments;
        int clusters;
        float complexity; // -1: the map palette's own
        int seconds;
        bool binaural, tools, visuals;
    };
    // The three numbers are clusters, seconds and complexity in percent: "200 500" is held to 96
    // clusters and 120 seconds, and 150 percent to 1.0. With dense false the first and third are
    // passed over, so 200 leaves the 20 clusters, and visuals stays off. The words match by exact
    // case, as "Binaural" sets nothing.
    const Case cases[] = {
        { true, "", 20, -1.0f, 5, false, false, false },
        { true, "0", 1, -1.0f, 5, false, false, false },
        { true, "200 500", 96, -1.0f, 120, false, false, false },
        { true, "20 2 150", 20, 1.0f, 5, false, false, false },
        { true, "12 30 -5", 12, 0.0f, 30, false, false, false },
        { true, "20 30 56 binaural visuals", 20, 0.56f, 30, true, false, true },
        { true, "20 30 56 stereo tools", 20, 0.56f, 30, false, true, false },
        { true, "20 30 56 Binaural", 20, 0.56f, 30, false, false, false },
        { false, "200 500 150 binaural visuals", 20, -1.0f, 120, true, false, false },
        { false, "0 10 0 binaural tools", 20, -1.0f, 10, true, true, false },
    };
    for (const auto& c : cases)
    {
        const auto settings = readDeviceSeries (c.dense, tokens (c.arguments));
        const juce::String where = juce::String (c.dense ? "--dense-test " : "--device-test ") + c.arguments;
        EXPECT_EQ (settings.clusters, c.clusters) << where;
        if (c.complexity < 0.0f)
            EXPECT_FALSE (settings.complexity.has_value()) << where;
        else
            EXPECT_FLOAT_EQ (settings.complexity.value_or (-1.0f), c.complexity) << where;
        EXPECT_EQ (settings.seconds, c.seconds) << where;
        EXPECT_EQ (settings.binaural, c.binaural) << where;
        EXPECT_EQ (settings.tools, c.tools) << where;
        EXPECT_EQ (settings.visuals, c.visuals) << where;
    }
}

// No JACK server and no sound card: the series ends at once with its own code and the device
// manager's word in the report, in a "build/" it made.
TEST (DeviceSeries, WithoutADeviceTheReportSaysSoAndTheSeriesEnds)
{
    SeriesFolder folder;
    // A fresh Uuid in the name keeps JACK from finding a server under it, even when one runs on
    // the machine.
    test::ScopedEnvironment jack ("JACK_DEFAULT_SERVER", "korvel-no-server-" + juce::Uuid().toString());
    std::unique_ptr<Live> view;
    bool finished = false;
    const int code = startDeviceSeries (view, true, tokens ("20 5"), [&finished] (int) { finished = true; });
    if (code == seriesRunning)
        GTEST_SKIP() << "this machine has an audio device";

    EXPECT_EQ (code, noDeviceExitCode);
    EXPECT_FALSE (finished);
    ASSERT_NE (view, nullptr); // the application's view, deleted at its shutdown
    const auto report = folder.build ("device.txt").loadFileAsString();
    EXPECT_TRUE (report.isNotEmpty());
    EXPECT_FALSE (report.contains ("clusters")) << report;
    EXPECT_FALSE (folder.build ("Dense.png").exists());
}

// Without the Omnisphere library the three generation checks fail; the series walks on to the end
// of its steps, and the last failure is the exit code. "build/" is made for it.
TEST (PreviewSeries, EveryStepRunsAndTheLastFailureWins)
{
    SeriesFolder folder;
    EXPECT_EQ (runPreviewSeries ({}), previewRebuildExitCode);

    const auto log = folder.build ("preview-log.txt").loadFileAsString();
    const char* const captures[] = { "Korvel", "Reflow", "Generate", "GenerateWide", "GenerateMinimum", "Empty",
                                     "Compact", "Full", "CutoffHistory", "Minimum", "Wide", "Graph3D", "Stage",
                                     "LiveTools", "LiveSmall", "Cluster" };
    juce::String expected = "Initialising\r\nStarted\r\n";
    for (const char* name : captures)
        expected << name << "\r\n";
    EXPECT_EQ (log, expected);

    struct Picture { const char* name; int width, height; };
    const Picture pictures[] = { { "Korvel", 1600, 970 }, { "GenerateMinimum", 940, 620 }, { "Wide", 1920, 1080 },
                                 { "Omnisphere", 954, 612 }, { "Samples", 992, 666 }, { "LiveSmall", 1090, 680 } };
    // An image that can't be loaded is a null juce::Image with width and height 0, so the size
    // check also catches a picture that was not written.
    for (const auto& picture : pictures)
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.build (juce::String (picture.name) + ".png"));
        EXPECT_EQ (image.getWidth(), picture.width) << picture.name;
        EXPECT_EQ (image.getHeight(), picture.height) << picture.name;
    }
    EXPECT_FALSE (folder.build ("Nightbloom96.png").exists()); // only with "dense"
}

TEST (VisualSuite, StopsAtTheFirstMapWithoutTheOmnisphereLibrary)
{
    SeriesFolder folder;
    for (const bool film : { false, true })
    {
        const auto out = folder.build (film ? "film" : "visuals");
        EXPECT_EQ (runVisualTest (out, film), 201);
        EXPECT_EQ (out.getChildFile ("test.txt").loadFileAsString(), "Visuals / 0.10.1\r\n");
        // One file means that no picture was written before the suite gave up; each mode has its
        // own folder, so the second run isn't counted with the first.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 1) << film;
    }
}
