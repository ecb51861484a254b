/*
 * Checks how a command line becomes a mode with its settings, and what the program does with some
 * of them. Most tests are tables of lines that go through CommandLine::parse together with a
 * working folder, against which relative paths are resolved. Parsing may look at the disk, since a
 * fresh output folder depends on what already exists, so those tests work in a temporary folder.
 * The last tests write the crash logs for real and start the built program as a child process.
 */
#include "app/CommandLine.h"
#include "app/CrashLogs.h"
#include "app/Modes.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>

using namespace korvel;

TEST (CommandLine, RenderArgumentsClampDefaultAndSessionFlag)
{
    const juce::File work ("/tmp/work");
    struct Case { const char* line; int scene, seconds, seed; bool session; const char* output; };
    // The scene is held to 0 to 5 and the length to 10 to 3600 seconds: 9 becomes 5, and 99999
    // becomes 3600. Text that is no number counts as 0, so "x y" gives scene 0 and 10 seconds. A
    // missing seed becomes 583133, also when --session stands in its place. Runs of spaces do not
    // shift the arguments, and an unknown last word is ignored.
    const Case cases[] = {
        { "--render out.wav 0 10", 0, 10, 583133, false, "/tmp/work/out.wav" },
        { "--render out.wav 9 5", 5, 10, 583133, false, "/tmp/work/out.wav" },
        { "--render out.wav -3 99999 12", 0, 3600, 12, false, "/tmp/work/out.wav" },
        { "--render \"my take.wav\" 2 60 7 --session", 2, 60, 7, true, "/tmp/work/my take.wav" },
        { "--render out.wav 1 20 --session", 1, 20, 583133, true, "/tmp/work/out.wav" },
        { "--render out.wav 1 20   ", 1, 20, 583133, false, "/tmp/work/out.wav" },
        { "--render  out.wav  1  20  44  ", 1, 20, 44, false, "/tmp/work/out.wav" },
        { "--render /abs/out.wav 3 30 5 other", 3, 30, 5, false, "/abs/out.wav" },
        { "--render out.wav x y", 0, 10, 583133, false, "/tmp/work/out.wav" },
    };
    for (auto& c : cases)
    {
        auto parsed = CommandLine::parse (c.line, work);
        // A wrong mode would make the other fields meaningless, so the table stops here.
        ASSERT_EQ (parsed.mode, CommandLine::render) << c.line;
        EXPECT_EQ (parsed.scene, c.scene) << c.line;
        EXPECT_EQ (parsed.seconds, c.seconds) << c.line;
        EXPECT_EQ (parsed.seed, c.seed) << c.line;
        EXPECT_EQ (parsed.session, c.session) << c.line;
        EXPECT_EQ (parsed.output.getFullPathName(), juce::String (c.output)) << c.line;
    }
}

TEST (CommandLine, OtherLinesStartNormallyOrRunTheProbe)
{
    const juce::File work ("/tmp/work");
    // A render needs output, scene and seconds; with one missing, the line falls back to the
    // normal start. Switches are case sensitive, as --Render shows.
    EXPECT_EQ (CommandLine::parse ("--render out.wav 1", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("   ", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("--Render out.wav 1 2 3", work).mode, CommandLine::normalStart);

    auto probe = CommandLine::parse ("--analyse-voice KorvelProbe0123", work);
    EXPECT_EQ (probe.mode, CommandLine::analyseVoice);
    EXPECT_EQ (probe.pipeName, "KorvelProbe0123");

    // A session file is taken from an absolute path that ends in .korvel, with its quotes removed.
    // A relative path or another extension leaves the field an empty File.
    EXPECT_EQ (CommandLine::parse ("\"/home/a b/set.korvel\"", work).sessionFile.getFullPathName(), "/home/a b/set.korvel");
    EXPECT_EQ (CommandLine::parse ("set.korvel", work).sessionFile, juce::File());
    EXPECT_EQ (CommandLine::parse ("/home/set.wav", work).sessionFile, juce::File());
}

namespace
{
struct WorkFolder
{
    // This member must stay first: members are initialised in order of declaration, and work
    // copies its folder. It also has to live as long as the test uses the folder.
    test::TempFolder temp { "korvel-command-line" };
    juce::File work = temp.folder;
};
}

TEST (CommandLine, SwitchTableInOrder)
{
    WorkFolder w;
    w.work.getChildFile ("build/live-tools").createDirectory(); // an earlier run's folder
    struct Case { const char* line; CommandLine::Mode mode; const char* folder; const char* report; };
    // An unquoted name ends at the first space, so Night Drive: 2 gives build/Night. Quoted, it is
    // one argument and loses the space and colon: build/NightDrive2. When nothing is left, as with
    // ::, the default folder is used. live-tools already exists, hence the (2). A switch must
    // match as a whole word, so --live-test2 starts normally.
    const Case cases[] = {
        { "--visual-test", CommandLine::visualTest, "build/visuals", "" },
        { "--visual-film Night Drive: 2", CommandLine::visualFilm, "build/Night", "" },
        { "--visual-test \"Night Drive: 2\"", CommandLine::visualTest, "build/NightDrive2", "" },
        { "--visual-test ::", CommandLine::visualTest, "build/visuals", "" },
        { "--live-test", CommandLine::liveTest, "build/live-tools(2)", "" },
        { "--sculpt-test", CommandLine::sculptTest, "build/sculpt", "" },
        { "--performance-test", CommandLine::performanceTest, "", "build/performance.txt" },
        { "--generate-test", CommandLine::generateTest, "", "build/generation.txt" },
        { "--omni-test", CommandLine::omniTest, "build/omni-test", "" },
        { "--device-test x 30", CommandLine::deviceTest, "", "" },
        { "--dense-test", CommandLine::denseTest, "", "" },
        { "--preview dense", CommandLine::preview, "", "" },
        { "--live-test2", CommandLine::normalStart, "", "" },
        { "--Preview", CommandLine::normalStart, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = CommandLine::parse (c.line, w.work);
        EXPECT_EQ (parsed.mode, c.mode) << c.line;
        // An empty folder or report in the table means that the row does not check it.
        if (*c.folder != 0)
        {
            EXPECT_EQ (parsed.folder, w.work.getChildFile (c.folder)) << c.line << ": " << parsed.folder.getFullPathName();
        }
        if (*c.report != 0)
        {
            EXPECT_EQ (parsed.report, w.work.getChildFile (c.report)) << c.line;
        }
        EXPECT_TRUE (parsed.error.isEmpty()) << c.line;
    }
    // The words after the switch are kept unchanged and in order for the mode itself to interpret.
    const auto series = CommandLine::parse ("--device-test x 30 y binaural", w.work);
    EXPECT_EQ (series.command, "--device-test");
    EXPECT_EQ (series.arguments, juce::StringArray ({ "x", "30", "y", "binaural" }));
    // The generation report is appended to, never made fresh.
    w.work.getChildFile ("build/generation.txt").create();
    EXPECT_EQ (CommandLine::parse ("--generate-test", w.work).report, w.work.getChildFile ("build/generation.txt"));
}

// The offline suite writes fixtures into its folder: it stays inside the working folder, loses
// its quotes, and without one is a fresh "build/test".
TEST (CommandLine, TestFolderSecondsAndMakerPlugins)
{
    WorkFolder w;
    w.work.getChildFile ("build/test").createDirectory();
    struct Case { const char* line; const char* folder; int seconds; bool maker; bool refused; };
    // Without a folder, build/test is taken already, so the fresh one is build/test(2). A missing
    // length or 0 becomes 2 seconds. Just the word dry turns the maker plug-ins off; wet does not.
    // A path must lead below the working folder: a parent, an absolute path elsewhere, the folder
    // itself as . and a detour such as sub/../.. are refused.
    const Case cases[] = {
        { "--test", "build/test(2)", 2, true, false },
        { "--test out 0", "out", 2, true, false },
        { "--test out 3", "out", 3, true, false },
        { "--test out 7 dry", "out", 7, false, false },
        { "--test out 7 wet", "out", 7, true, false },
        { "--test \"my runs/one\" 5", "my runs/one", 5, true, false },
        { "--test ../elsewhere 5", "", 5, true, true },
        { "--test /tmp 5", "", 5, true, true },
        { "--test . 5", "", 5, true, true },
        { "--test sub/../.. 5", "", 5, true, true },
    };
    for (const auto& c : cases)
    {
        const auto parsed = CommandLine::parse (c.line, w.work);
        ASSERT_EQ (parsed.mode, CommandLine::offlineTest) << c.line;
        EXPECT_EQ (parsed.seconds, c.seconds) << c.line;
        EXPECT_EQ (parsed.makerPlugins, c.maker) << c.line;
        // A refused line still parses as the offline test with its seconds set; the error text
        // alone tells it apart, and whoever runs the mode has to look at it.
        EXPECT_EQ (parsed.error.isNotEmpty(), c.refused) << c.line;
        if (! c.refused)
        {
            EXPECT_EQ (parsed.folder, w.work.getChildFile (c.folder)) << c.line << ": " << parsed.folder.getFullPathName();
        }
    }
    // A refused folder runs nothing.
    testing::internal::CaptureStderr();
    // The run gives exit code 1 and explains itself on stderr, which is captured from just before
    // this call until it is read back.
    EXPECT_EQ (runMode (CommandLine::parse ("--test ../elsewhere", w.work)), 1);
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("inside the working folder"), std::string::npos);
}

TEST (CommandLine, CrashLogsGoUnderBuild)
{
    WorkFolder w;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The log functions take no folder and write relative to the current working directory, so the
    // whole process is moved for a moment.
    ASSERT_TRUE (w.work.setAsCurrentWorkingDirectory());
    writePerformanceCrashLog (nullptr);
    writePerformanceCrashLog (nullptr);
    appendPreviewCrashLog (nullptr);
    appendPreviewCrashLog (nullptr);
    // This has to happen before the next ASSERT, which can leave the test early, and before the
    // temporary folder goes, or later tests would run from the wrong place.
    previous.setAsCurrentWorkingDirectory();

    const auto performance = w.work.getChildFile ("build/performance-crash.txt").loadFileAsString();
    const auto preview = w.work.getChildFile ("build/preview-log.txt").loadFileAsString();
    ASSERT_TRUE (performance.isNotEmpty());
    EXPECT_TRUE (performance.contains ("\r\n"));
    // With the CRLF pairs taken out, a newline that remains would be one without its carriage
    // return.
    EXPECT_FALSE (performance.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (preview.length(), 2 * performance.length()); // appended twice, replaced once
}

// The program itself: without a display the normal start says so and fails; a refused test
// folder fails before anything starts.
TEST (CommandLine, ProgramWithoutDisplay)
{
    struct Case { std::vector<const char*> arguments; int code; const char* says; };
    const Case cases[] = {
        { {}, 1, "needs a display" },
        { { "--test", "../outside" }, 1, "inside the working folder" },
    };
    for (const auto& c : cases)
    {
        // env -u removes DISPLAY for the child alone, so the test behaves the same on a desktop
        // and on a headless machine and leaves its own environment untouched.
        juce::StringArray command { "/usr/bin/env", "-u", "DISPLAY", KORVEL_EXECUTABLE };
        for (auto* a : c.arguments)
            command.add (a);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // Reading continues until the child closes its output, so it comes before the wait; a
        // child with much to print could otherwise block on a full pipe. Both streams were asked
        // for, so the message is found on either.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ ((int) child.getExitCode(), c.code) << command.joinIntoString (" ");
        EXPECT_TRUE (output.contains (c.says)) << output;
    }
}
