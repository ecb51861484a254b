#include "app/CommandLine.h"
#include <gtest/gtest.h>

using namespace korvel;

TEST (CommandLine, RenderArgumentsClampDefaultAndSessionFlag)
{
    const juce::File work ("/tmp/work");
    struct Case { const char* line; int scene, seconds, seed; bool session; const char* output; };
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
    EXPECT_EQ (CommandLine::parse ("--render out.wav 1", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("   ", work).mode, CommandLine::normalStart);
    EXPECT_EQ (CommandLine::parse ("--Render out.wav 1 2 3", work).mode, CommandLine::normalStart);

    auto probe = CommandLine::parse ("--analyse-voice KorvelProbe0123", work);
    EXPECT_EQ (probe.mode, CommandLine::analyseVoice);
    EXPECT_EQ (probe.pipeName, "KorvelProbe0123");

    EXPECT_EQ (CommandLine::parse ("\"/home/a b/set.korvel\"", work).sessionFile.getFullPathName(), "/home/a b/set.korvel");
    EXPECT_EQ (CommandLine::parse ("set.korvel", work).sessionFile, juce::File());
    EXPECT_EQ (CommandLine::parse ("/home/set.wav", work).sessionFile, juce::File());
}
