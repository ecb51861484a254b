/*
 * Tests the program's built-in self-tests: the measuring helpers they use, the filter reference
 * values, the stepping of a generation run, and whole suites judged by return code and report
 * file. Where exact samples matter, a lambda stands in for the engine's render function, so the
 * expected peak is known to the last bit. Reports are read back as raw bytes, which makes line
 * ends part of what is compared. A report grows with each check, so tests that loop over cases
 * delete it, or use another folder, before the next case. Runs of whole suites point the library
 * folders into a temporary folder first, so installed plug-ins and patches cannot change the
 * result.
 */
#include "support/FakePlugin.h"
#include "support/GenerationRig.h"
#include "support/TempFolder.h"
#include "app/CommandLine.h"
#include "engine/Filters.h"
#include "engine/Sound.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include "selftest/Suites.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

using namespace korvel;

namespace
{
// Reads the file as bytes, so a CR LF pair stays visible to the comparison. A missing file leaves
// the block empty and gives an empty string, which the peak test expects when nothing was
// reported.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize());
}

struct MeasuresTest : ::testing::Test
{
    // The order of these members matters: measures is built from the folder and the studio, so
    // both must be declared above it.
    test::TempFolder folder { "korvel-measures" };
    Studio studio;
    Measures measures { studio, folder / "report.txt", folder.folder };

    // Every rendered block holds `value` at one sample of the block numbered `at` (0: every block).
    void renderWith (float value, int at = 0)
    {
        // The counter sits behind a shared pointer because the lambda's captures are const and a
        // std::function may be copied; all copies then count the same blocks. Each call of
        // renderWith starts a new count, so the first block rendered afterwards is number 1.
        auto block = std::make_shared<int> (0);
        measures.render = [value, at, block] (float* const* channels, int frames)
        {
            ++*block;
            for (int c = 0; c < 2; ++c)
                std::fill (channels[c], channels[c] + frames, 0.0f);
            // Only the right channel gets the value, so a measurement that looked at the left
            // channel alone would read 0.
            if (at == 0 || *block == at)
                channels[1][frames / 2] = value;
        };
    }
    juce::String report() const { return bytesOf (measures.report); }
};

// A temporary folder that every library folder points into: no plug-ins, patches or samples of
// the machine take part.
struct IsolatedFolder
{
    // Must stay the first member: the environment variables below take their paths from it while
    // the object is being built.
    test::TempFolder temp;
    test::ScopedEnvironment vst3 { "KORVEL_VST3_PATH", (temp / "vst3").getFullPathName() };
    test::ScopedEnvironment patches { "KORVEL_OMNISPHERE_LIBRARY", (temp / "patches").getFullPathName() };
    test::ScopedEnvironment samples { "KORVEL_SAMPLE_ROOT", (temp / "samples").getFullPathName() };
    test::ScopedEnvironment program { "KORVEL_PROGRAM_DIR", (temp / "program").getFullPathName() };
    test::ScopedEnvironment sononym { "KORVEL_SONONYM_DATA", (temp / "sononym").getFullPathName() };

    explicit IsolatedFolder (const juce::String& name) : temp (name) {}
    juce::File operator/ (const juce::String& path) const { return temp / path; }
};

// Gives the node a bank as well as a name. The bank is what sets it apart from the plain plug-in
// node in the patch-counting test, which has the same kind and a display name too.
Node omnisphereNode (Studio& studio, int cluster, const juce::String& name)
{
    Node node = studio.newNode (kindVst3Instrument);
    node.bank = "Ambient Dreams";
    node.p.group = cluster;
    node.sound->displayName = name;
    return node;
}
}

TEST (SelfTestReport, HeaderReplacesTheReportAndEveryLineEndsInCrLf)
{
    test::TempFolder folder ("korvel-report");
    const auto report = folder / "sub/test.txt";
    ASSERT_TRUE (startReport (report, "Old header"));
    reportLine (report, "PASS");
    ASSERT_TRUE (startReport (report, "Korvel / test offline"));
    // A lone line feed inside the text is widened to CR LF, while the pair in the next call is
    // kept as it is and does not become CR CR LF.
    reportLine (report, "two\nlines");
    reportLine (report, "kept\r\nas one line end");
    reportLine (report, juce::String::fromUTF8 ("0s \xc2\xb7 Intro"));

    juce::MemoryBlock data;
    report.loadFileAsData (data);
    const juce::String expected = juce::String::fromUTF8 (
        "Korvel / test offline\r\ntwo\r\nlines\r\nkept\r\nas one line end\r\n0s \xc2\xb7 Intro\r\n");
    EXPECT_EQ (bytesOf (report), expected);
    // No byte-order mark in front of the header.
    EXPECT_EQ ((uint8_t) static_cast<const char*> (data.getData())[0], (uint8_t) 'K');
}

TEST_F (MeasuresTest, PeaksOfRenderedBlocks)
{
    struct Case
    {
        const char* what;
        float value;
        int at;
        float peak;        // renderPeak of 8 blocks
        bool audible, renderPasses;
        const char* reported;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A peak of -1 marks a refused render: 0.9 in block 3 alone, or a NaN in block 5 alone, is
    // enough, and no peak line is written. The level 0.891 passes renderPeak and peakCheck but not
    // renderCheck, which does accept 0.5. The steady level is negative to show that the peak is an
    // absolute value.
    const Case cases[] = {
        { "silence", 0.0f, 0, 0.0f, false, false, "Peak 0.00000\r\n" },
        { "a quiet block", 0.00005f, 0, 0.00005f, false, false, "Peak 0.00005\r\n" },
        { "a steady level", -0.5f, 0, 0.5f, true, true, "Peak 0.50000\r\n" },
        { "just below the limit", 0.891f, 0, 0.891f, true, false, "Peak 0.89100\r\n" },
        { "one loud sample", 0.9f, 3, -1.0f, false, false, "" },
        { "one non-finite sample", nan, 5, -1.0f, false, false, "" },
    };
    for (const auto& c : cases)
    {
        // Without this the line of the previous case would still stand in front of the new one and
        // the exact comparison would fail.
        measures.report.deleteFile();
        renderWith (c.value, c.at);
        EXPECT_EQ (measures.renderPeak (8), c.peak) << c.what;
        EXPECT_EQ (report(), c.reported) << c.what;
        // The block count has to start again before each measurement. After renderPeak it has
        // already reached 3 in the loud-sample case, so the loud block would not come round again
        // and peakCheck would see plain silence.
        renderWith (c.value, c.at);
        EXPECT_EQ (measures.peakCheck (8), c.audible) << c.what;
        renderWith (c.value, c.at);
        EXPECT_EQ (measures.renderCheck(), c.renderPasses) << c.what;
    }
}

// A block shorter than the buffer is measured over its own frames alone: what an earlier, longer
// block left behind does not count, a non-finite sample among them does.
TEST_F (MeasuresTest, RenderBlockMeasuresTheFramesItRendered)
{
    struct Case { int asked, rendered; float value, peak; };
    const float infinity = std::numeric_limits<float>::infinity();
    // Asking for -1 renders the full 512 frames, and asking for 4096 is cut to the same 512. A NaN
    // is expected back as infinity, which also keeps the comparison usable, since a NaN never
    // equals itself.
    const Case cases[] = {
        { -1, 512, 0.25f, 0.25f },
        { 384, 384, 0.25f, 0.25f },
        { 384, 384, std::numeric_limits<float>::quiet_NaN(), infinity },
        { 384, 384, infinity, infinity },
        { 4096, 512, 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        measures.render = [] (float* const* channels, int frames)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::fill (channels[ch], channels[ch] + frames, 0.0f);
            // The marker sits in the last frame of the full block. A following block of 384 frames
            // does not overwrite it, so a measurement over the whole buffer would return this old
            // 0.75 instead of 0.25.
            channels[0][frames - 1] = 0.75f;
        };
        ASSERT_EQ (measures.renderBlock(), 0.75f);
        int rendered = 0;
        // The lambda refers to this iteration's local variable, so it may only be called within
        // the iteration. The next pass replaces it before it renders anything.
        measures.render = [&rendered, value = c.value] (float* const* channels, int frames)
        {
            rendered = frames;
            for (int ch = 0; ch < 2; ++ch)
                std::fill (channels[ch], channels[ch] + frames, 0.0f);
            // The middle frame lies inside the shorter block too: with 384 frames it is frame 192.
            channels[1][frames / 2] = value;
        };
        EXPECT_EQ (measures.renderBlock (c.asked), c.peak) << c.asked << " " << c.value;
        EXPECT_EQ (rendered, c.rendered) << c.asked;
    }
}

TEST_F (MeasuresTest, RenderCheckReportsItsTimeAndTheRenderedLength)
{
    renderWith (0.25f);
    EXPECT_TRUE (measures.renderCheck());
    // The time taken differs from run to run, so only the text before and after it is compared.
    const auto text = report();
    EXPECT_TRUE (text.startsWith ("Peak 0.25000 / render ")) << text;
    EXPECT_TRUE (text.endsWith (" ms for 5.33s\r\n")) << text;
}

TEST_F (MeasuresTest, SilentEngineRendersNothing)
{
    // With no call of renderWith, measures keeps the render function it was built with, working on
    // an empty studio. Silence is a valid measurement: it is reported as 0, not refused with -1,
    // and only peakCheck turns it down.
    EXPECT_EQ (measures.renderPeak (4), 0.0f);
    EXPECT_EQ (report(), "Peak 0.00000\r\n");
    EXPECT_FALSE (measures.peakCheck (4));
}

TEST_F (MeasuresTest, ClusterSizesFollowTheComplexity)
{
    struct Case
    {
        float complexity;
        int lowest, highest;
    };
    // The limits include both ends. Complexity 0.56 expects the same 7 to 12 nodes as 0.5, so a
    // small change of complexity need not move them.
    const Case cases[] = { { 0.0f, 6, 8 }, { 0.5f, 7, 12 }, { 0.56f, 7, 12 }, { 1.0f, 10, 15 } };
    // Tries each limit and its neighbour outside. For complexity 0.5 the sizes are 6, 7, 12 and
    // 13, of which only 7 and 12 may pass.
    for (const auto& c : cases)
        for (int size : { c.lowest - 1, c.lowest, c.highest, c.highest + 1 })
        {
            LiveMap map;
            // Cluster 1 always holds the lowest allowed number, so a refusal can only come from
            // cluster 2, the one whose name the report must contain.
            for (int cluster = 1; cluster <= 2; ++cluster)
                for (int i = 0; i < (cluster == 1 ? c.lowest : size); ++i)
                {
                    Node node;
                    // The size of the list before the push gives ids from 1 upwards that stay
                    // unique across both clusters.
                    node.p.id = (int) map.nodes.size() + 1;
                    node.p.group = cluster;
                    // Nodes stand 100 apart and the clusters 1000 apart, well over the 69 that
                    // counts as an overlap, so the size alone decides the result.
                    node.p.x = 100.0f * (float) i;
                    node.p.y = 1000.0f * (float) cluster;
                    map.nodes.push_back (node);
                }
            Palette palette;
            palette.complexity = c.complexity;
            measures.report.deleteFile();
            const bool inside = size >= c.lowest && size <= c.highest;
            EXPECT_EQ (measures.checkClusterSizes (map, palette), inside) << c.complexity << " with " << size;
            const auto text = report();
            if (inside)
            {
                EXPECT_EQ (text, juce::String (c.lowest) + " to " + juce::String (c.highest)
                                     + " nodes per cluster / no overlaps\r\n");
            }
            else
            {
                EXPECT_TRUE (text.contains (clusterName (2) + " holds " + juce::String (size) + " nodes")) << text;
            }
        }
}

TEST_F (MeasuresTest, ClusterSizesRefuseNodesCloserThan69AndNameThem)
{
    // The limit itself is allowed: 68.9 is refused and 69.0 passes.
    for (float gap : { 68.9f, 69.0f })
    {
        LiveMap map;
        for (int i = 0; i < 7; ++i)
        {
            Node node;
            node.p.id = 11 + i;
            node.p.group = 3;
            // Six nodes stand in a row, 200 apart, and the seventh is placed off the third at x =
            // 400, so one pair alone is close. Its ids are 11 + 2 = 13 and 11 + 6 = 17. Seven
            // nodes is within the 7 to 12 allowed at complexity 0.5, so the size check cannot be
            // what fails.
            node.p.x = 200.0f * (float) (i < 6 ? i : 2);
            node.p.y = i < 6 ? 0.0f : gap;
            map.nodes.push_back (node);
        }
        Palette palette;
        palette.complexity = 0.5f;
        measures.report.deleteFile();
        EXPECT_EQ (measures.checkClusterSizes (map, palette), gap >= 69.0f) << gap;
        if (gap < 69.0f)
        {
            EXPECT_TRUE (report().startsWith ("Nodes 13 and 17 overlap")) << report();
        }
    }
}

TEST_F (MeasuresTest, NewPatchesCountOmnisphereNodesWhoseNameChanged)
{
    studio.map.nodes.push_back (omnisphereNode (studio, 1, "Glass Tide"));
    studio.map.nodes.push_back (omnisphereNode (studio, 2, "Warm Arc"));
    studio.map.nodes.push_back (omnisphereNode (studio, 3, "Slow Bloom"));
    studio.map.nodes.push_back (studio.newNode (kindSynthPad)); // a built-in voice never counts
    Node plugin = studio.newNode (kindVst3Instrument);                 // a plug-in without a patch neither
    plugin.p.group = 4;
    plugin.sound->displayName = "Selvik";
    studio.map.nodes.push_back (plugin);

    // Maps a cluster to the patch name it had before. An empty baseline makes all three Omnisphere
    // nodes count as new.
    std::map<int, juce::String> baseline;
    EXPECT_EQ (measures.countNewPatches (baseline), 3);
    EXPECT_EQ (baseline.size(), 3u); // the missing entries were added, empty

    // Cluster 1 still has its name and does not count, cluster 2 has another name and does, and
    // cluster 3 has no entry and does, which makes 2.
    baseline = { { 1, "Glass Tide" }, { 2, "Other" } };
    EXPECT_EQ (measures.countNewPatches (baseline), 2);
    EXPECT_EQ (report(), "3 new patches\r\n2 new patches\r\n");
}

TEST_F (MeasuresTest, PngReplacesAnOlderFileWhole)
{
    const auto file = folder / "frame.png";
    // The old file is far larger than the new image, whose raw pixels take only 40 x 30 x 4 = 4800
    // bytes. Writing over its beginning would leave the size at 200000 and appending would raise
    // it, so the size check below catches both.
    file.replaceWithText (juce::String::repeatedString ("x", 200000));
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    image.setPixelAt (7, 5, juce::Colours::orange);
    ASSERT_TRUE (measures.saveImagePng (image, "frame"));
    EXPECT_LT (file.getSize(), 200000);
    const auto loaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded.getWidth(), 40);
    EXPECT_EQ (loaded.getPixelAt (7, 5), juce::Colours::orange);

    // The folder is never created, so the write has to fail and be returned as false.
    measures.folder = folder / "missing";
    EXPECT_FALSE (measures.saveImagePng (image, "frame"));
}

TEST (SelfTestFilters, TamerGainOfSines)
{
    struct Case
    {
        double frequency;
        int blocks;
        double low, high; // dB
    };
    // Far below the presence bands nothing is cut; a sine on a band centre settles near 3 dB down.
    const Case cases[] = { { 240.0, 200, -0.1, 0.1 }, { 2980.0, 600, -3.1, -2.5 } };
    for (const auto& c : cases)
    {
        // A new tamer for each sine, so that the gain reduction reached in one case cannot carry
        // over into the next.
        ResonanceTamer tamer;
        tamer.prepare (48000.0f);
        const double gain = sineGainDb (tamer, c.frequency, c.blocks);
        EXPECT_GE (gain, c.low) << c.frequency;
        EXPECT_LE (gain, c.high) << c.frequency;
    }
}

TEST (SelfTestFilters, ReferenceLowPassMatchesTheEngineFilter)
{
    for (double frequency : { 100.0, 1800.0, 7200.0 })
    {
        LowPass filter;
        double sum = 0.0;
        // Runs on across the blocks to keep the sine continuous. At 100 Hz a period is 480
        // samples, so starting again at every 256-frame block would cut the wave in mid-cycle and
        // add energy at other frequencies.
        int64_t t = 0;
        for (int b = 0; b < 60; ++b)
        {
            float left[256], right[256];
            for (int i = 0; i < 256; ++i, ++t)
                left[i] = right[i] = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / 48000.0);
            filter.process (left, right, 256, 48000.0f, 1800.0f, 0.08f, 1.0f);
            // The first 10 blocks, 2560 samples, are left out so that the filter's onset does not
            // count. The other 50 blocks of 256 give the 12800 samples that the sum is divided by.
            if (b >= 10)
                for (float x : left)
                    sum += (double) x * x;
        }
        const double engine = std::sqrt (sum / 12800.0);
        // The tolerance is relative to the measured level, so the strongly damped 7200 Hz sine is
        // held as tightly as the one that passes.
        EXPECT_NEAR (svfLowPassRms (frequency), engine, 1e-4 * engine) << frequency;
    }
    // A sine far below the cutoff passes, one at the cutoff is 3 dB down, two octaves up about 24 dB.
    EXPECT_NEAR (svfLowPassRms (100.0), std::sqrt (0.5), 0.01);
    // A full-scale sine has an RMS of 0.707, and 3 dB less is a factor of about 0.707 again, hence
    // 0.5. At 7200 Hz, 24 dB less is a factor of about 0.063, giving roughly 0.045, just under the
    // bound.
    EXPECT_NEAR (svfLowPassRms (1800.0), 0.5, 0.01);
    EXPECT_LT (svfLowPassRms (7200.0), 0.05);
}

TEST (SelfTestGeneration, StepsToTheEndThroughAPendingFade)
{
    rig::GenerationRig rig;
    const Palette palette = rig::paletteOf (3);
    // A first run puts a map in place, so that the second one has old nodes to fade out while the
    // engine plays.
    ASSERT_TRUE (rig.run (palette, generateNewMap));
    rig.studio.engine.playing = true;

    rig.job.start (palette, generateNewMap);
    // Stops either when the commit is scheduled or when the job ends. The assertion after the loop
    // tells the two apart, since a finished job has a commit time of 0.
    while (rig.job.busy && rig.job.commitTime == 0.0)
        rig.job.step (true);
    ASSERT_GT (rig.job.commitTime, 0.0); // the old map is fading out
    // Kept from before the commit, because the old nodes are no longer in the map when their
    // sounds are checked at the end.
    const auto before = rig.studio.map.nodes;

    EXPECT_TRUE (stepGenerationToEnd (rig.job));
    EXPECT_FALSE (rig.job.busy);
    EXPECT_EQ (rig.job.commitTime, 0.0);
    // One entry for each of the two generation runs.
    EXPECT_EQ (rig.studio.undoStack.size(), 2u);
    for (const auto& node : before)
        EXPECT_EQ (node.sound->fadeInHold, 0) << node.p.id; // the old map's sounds are released again
}

// A run that never goes idle (here: steps that do nothing) is given up and cancelled, building
// or waiting for its commit alike, instead of hanging the suite.
TEST (SelfTestGeneration, ARunThatNeverEndsIsCancelled)
{
    // While building, the limit is one step for each cluster still to come plus one: 3 - 0 + 1 = 4
    // and 5 - 4 + 1 = 2. With a commit pending it is twice fadeMs.
    struct Case { int count, nextIndex; bool commitPending; int mostSteps; };
    const Case cases[] = {
        { 3, 0, false, 4 },
        { 5, 4, false, 2 },
        { 3, 3, true, 2 * (int) ClusterGenerator::fadeMs },
    };
    for (const auto& c : cases)
    {
        rig::GenerationRig rig;
        // The job's fields are set by hand instead of calling start, which puts it in the middle
        // of a run without building anything.
        rig.job.busy = true;
        rig.job.count = c.count;
        rig.job.nextIndex = c.nextIndex;
        // The clock counts milliseconds, so the commit lies more than eleven days ahead and cannot
        // fall due during the test.
        rig.job.commitTime = c.commitPending ? juce::Time::getMillisecondCounterHiRes() + 1.0e9 : 0.0;
        const auto before = rig.studio.map.nodes.size();
        int steps = 0;
        // The step only counts and never touches the job, so the step limit is the only thing that
        // can end the loop.
        EXPECT_FALSE (stepUntilIdle (rig.job, [&steps] { ++steps; })) << c.count;
        EXPECT_EQ (steps, c.mostSteps) << c.count;
        EXPECT_FALSE (rig.job.busy);
        EXPECT_EQ (rig.job.commitTime, 0.0);
        EXPECT_EQ (rig.studio.status, "Generation did not finish / Live map unchanged");
        EXPECT_EQ (rig.studio.map.nodes.size(), before);
    }
}

TEST (SelfTestGeneration, ReportStartsAfreshWithoutALibrary)
{
    test::TempFolder folder ("korvel-generation-suite");
    test::ScopedEnvironment noLibrary ("KORVEL_OMNISPHERE_LIBRARY", (folder / "none").getFullPathName());
    const auto report = folder / "build/generation.txt";
    report.getParentDirectory().createDirectory();
    // Leaves a passed report from an earlier run. The exact comparison below fails if any of it,
    // above all the PASS, survives.
    report.replaceWithText ("Generation test\r\nPASS\r\n");

    EXPECT_EQ (runGenerationTest (report), 71);
    EXPECT_EQ (bytesOf (report),
               "Generation test\r\nNo matching Omnisphere patches / Change the bank or categories\r\n");
}

TEST (CommandLine, GenerationSuiteReportsUnderBuild)
{
    const juce::File work ("/tmp/work");
    const auto generation = CommandLine::parse ("--generate-test", work);
    EXPECT_EQ (generation.mode, CommandLine::generateTest);
    // The path is built from the folder handed to parse, not from the directory the test runs in.
    EXPECT_EQ (generation.report.getFullPathName(), "/tmp/work/build/generation.txt");
    // With a capital T the option is not taken for a suite, and parse falls back to a normal
    // start.
    EXPECT_EQ (CommandLine::parse ("--Test out 5", work).mode, CommandLine::normalStart);
}

TEST (SelfTestOffline, ShortDryRunFadesItsWholeFile)
{
    IsolatedFolder folder ("korvel-offline-suite");
    const auto out = folder / "build/t";

    // Two seconds are asked for, which is the 96000 samples expected below at 48 kHz. On failure
    // the report is printed, as it holds the checks made so far.
    ASSERT_EQ (runOfflineTests (out, 2, false), 0) << bytesOf (out.getChildFile ("test.txt"));
    EXPECT_TRUE (bytesOf (out.getChildFile ("test.txt")).endsWith ("\r\nPASS\r\n"));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getChildFile ("Varnu.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 96000);
    // The fade covers the whole file: it starts at half gain and ends in silence.
    juce::AudioBuffer<float> audio (2, 96000);
    reader->read (&audio, 0, 96000, 0, true, true);
    // The last 100 samples must stay below 1 % of the file's peak. The floor of 1e-6 keeps the
    // bound above zero, so a fully silent file meets it too, where 0 < 0 would fail.
    EXPECT_LT (audio.getMagnitude (95900, 100), 0.01f * std::max (audio.getMagnitude (0, 96000), 1e-6f));
}

// Without Omnisphere each suite stops at its first check that needs it, with what it checked
// before in the report: the engine-only checks of the sculpt and live-tools suites pass here.
TEST (SelfTestSuites, WithoutOmnisphereEachStopsAtItsFirstLibraryCheck)
{
    IsolatedFolder folder ("korvel-suites-without-omnisphere");

    struct Case
    {
        const char* name;
        std::function<int (const juce::File&)> run;
        const char* report;
        int code;
        juce::StringArray lines; // the report's lines after the header, in order; "*" any one line
    };
    // The return code pins down the check at which a suite stopped, and the lines show how far it
    // got. The performance suite takes the report file rather than a folder, so a lambda adds the
    // file name, and it stops with nothing below its header.
    const Case cases[] = {
        { "omni", runOmniTest, "omni.txt", 52,
          { "Omnisphere 3 or STEAM library unavailable", "0 presets, 0 banks" } },
        { "sculpt", runSculptTest, "test.txt", 146,
          { "44100 Hz / far ear lag *", "48000 Hz / far ear lag *", "96000 Hz / far ear lag *",
            "192000 Hz / far ear lag *", "LP 1.8 kHz, level at 8 kHz vs 200 Hz *",
            "No matching Omnisphere patches / Change the bank or categories" } },
        { "live", runLiveToolsTest, "test.txt", 176,
          { "240 Hz / 2980 Hz / recovery (dB) *", "Spectral centroid, peak, RMS and trim cap passed.",
            "Shared return impulse tail *", "120 s wrap, order and stereo continuity passed.",
            "Bass lock protected bass and kit. Pad moved down 12 semitones." } },
        { "performance", [] (const juce::File& f) { return runPerformanceTest (f.getChildFile ("performance.txt")); },
          "performance.txt", 100, {} },
    };
    // Matched to the cases by position, so a case that is added or moved needs its header at the
    // same index.
    const juce::StringArray headers { "Omnisphere integration test", "Sculpt / Korvel 0.9", "Live tools / Korvel 0.9",
                                      "Performance checks / Korvel 0.9" };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // Each suite gets a folder of its own, since the sculpt and live-tools suites both write a
        // test.txt.
        const auto where = folder / c.name;
        EXPECT_EQ (c.run (where), c.code) << c.name;
        const auto text = bytesOf (where.getChildFile (c.report));
        EXPECT_TRUE (text.endsWith ("\r\n")) << c.name;
        juce::StringArray lines;
        // The last line end is trimmed because addLines would otherwise add an empty line after it
        // and the count would be one too high.
        lines.addLines (text.replace ("\r\n", "\n").trimEnd());
        // Checked before the lines are indexed, with one more for the header. As an assertion it
        // ends the whole test, so the remaining suites are not run after a wrong count.
        ASSERT_EQ (lines.size(), c.lines.size() + 1) << c.name << ":\n" << text;
        EXPECT_EQ (lines[0], headers[(int) i]) << c.name;
        for (int k = 0; k < c.lines.size(); ++k)
            EXPECT_TRUE (lines[k + 1].matchesWildcard (c.lines[k], false)) << c.name << ": " << lines[k + 1];
    }
}

// The performance report starts afresh at its header: an earlier run's PASS never sits above a failure.
TEST (SelfTestSuites, PerformanceReportStartsFreshAtItsHeader)
{
    IsolatedFolder folder ("korvel-performance-report");
    const auto report = folder / "build/performance.txt";
    report.getParentDirectory().createDirectory();
    // The old report starts with the same header as the new one, so looking at the first line
    // would prove nothing; the whole text has to be compared.
    report.replaceWithText ("Performance checks / Korvel 0.9\r\nStudio shutdown completed. PASS\r\n");
    EXPECT_EQ (runPerformanceTest (report), 100);
    EXPECT_EQ (bytesOf (report), "Performance checks / Korvel 0.9\r\n");
}

// The last sculpt check drives the first continuous, named, automatable plug-in parameter from
// an LFO of the instrument's cluster; without such a parameter or LFO it fails instead of passing.
TEST (SelfTestSuites, NamedPluginTargetNeedsAParameterAndAnLfo)
{
    using Setting = test::FakePlugin::ParameterSetting;
    struct Case
    {
        const char* name;
        std::vector<Setting> parameters;
        bool hosted;
        int lfoKind, lfoCluster;
        int code;
        const char* parameter; // driven and read back, for a pass
    };
    // In the first case the discrete Size is passed over and Mix, at index 1, is driven. The
    // failing cases each take away one condition: a continuous parameter, a name or the permission
    // to automate, an LFO in cluster 1, or the plug-in itself.
    const Case cases[] = {
        { "mix under a sine LFO", { { "Size", 0.5f, true }, { "Mix", 0.3f } }, true, kindSineLfo, 1, 0, "Mix" },
        { "random LFO when no sine", { { "Mix" } }, true, kindRandomLfo, 1, 0, "Mix" },
        { "discrete only", { { "Size", 0.5f, true } }, true, kindSineLfo, 1, 162, nullptr },
        { "unnamed or not automatable", { { "" }, { "Drive", 0.5f, false, false } }, true, kindSineLfo, 1, 162, nullptr },
        { "LFO of another cluster", { { "Mix" } }, true, kindSineLfo, 2, 162, nullptr },
        { "parked instance", { { "Mix" } }, false, kindSineLfo, 1, 162, nullptr },
    };
    for (const auto& c : cases)
    {
        test::TempFolder folder ("korvel-named-targets");
        const auto report = folder / "test.txt";
        Studio studio;
        Node instrument = studio.newNode (kindVst3Instrument);
        instrument.p.group = 1;
        if (c.hosted)
        {
            test::FakePlugin::Options options;
            options.parameters = c.parameters;
            instrument.sound->plugin = std::make_unique<test::FakePlugin> (options);
        }
        Node lfo = studio.newNode (c.lfoKind);
        lfo.p.group = c.lfoCluster;
        // Read before the node is moved into the map, after which the local variable must no
        // longer be used.
        const int id = instrument.p.id;
        studio.map.nodes.push_back (std::move (instrument));
        studio.map.nodes.push_back (std::move (lfo));
        studio.map.connect (id, 0, portAudio, 1.0f);
        studio.commit ({});
        studio.engine.playing = true;

        EXPECT_EQ (automateNamedPluginTarget (studio, id, report), c.code) << c.name;
        // Looked up after the call, so that the reference shows the node as the call left it in
        // the map.
        const Node& driven = *studio.map.findNode (id);
        if (c.code == 0)
        {
            const auto lines = juce::StringArray::fromLines (bytesOf (report).trimEnd());
            ASSERT_EQ (lines.size(), 2) << c.name;
            EXPECT_TRUE (lines[0].startsWith ("VST / " + juce::String (c.parameter) + " / readback ")) << lines[0];
            EXPECT_EQ (lines[1], "Continuous named VST targets 1") << c.name;
            // The expected index is that of the last parameter, so a passing case must list its
            // target last: 1 for Size and Mix, 0 for Mix alone.
            EXPECT_EQ (driven.p.param, (int) c.parameters.size() - 1) << c.name;
            EXPECT_FLOAT_EQ (driven.p.depth, 0.01f) << c.name;
            // findLink gives an index, so 0 is a valid link and only a negative result means that
            // the LFO was not connected.
            EXPECT_GE (studio.map.findLink (firstOfKind (studio.map, 1, c.lfoKind), id, portVst3), 0) << c.name;
        }
        else
        {
            // A refusal leaves no trace: no report file is created and the node's parameter stays
            // at -1, meaning none is driven.
            EXPECT_FALSE (report.exists()) << c.name;
            EXPECT_EQ (driven.p.param, -1) << c.name;
        }
    }
}
