#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// What the command line asks for, read once at start-up. Token 0 is compared exactly with the
// switches in this order; the first match runs, anything else is the normal start.
struct CommandLine
{
    enum Mode
    {
        normalStart,
        analyseVoice,    // "--analyse-voice"
        render,          // "--render"
        visualTest,      // "--visual-test"
        visualFilm,      // "--visual-film"
        liveTest,        // "--live-test"
        sculptTest,      // "--sculpt-test"
        performanceTest, // "--performance-test"
        generateTest,    // "--generate-test"
        omniTest,        // "--omni-test"
        offlineTest,     // "--test"
        deviceTest,      // "--device-test"
        denseTest,       // "--dense-test"
        preview          // "--preview"
    };

    Mode mode = normalStart;
    juce::String command;         // token 0 of a mode
    juce::StringArray arguments;  // tokens 1 on, for the series that read their own
    juce::String pipeName;        // analyseVoice
    juce::File output;            // render
    int scene = 0;                // render, 0..5
    int seconds = 10;             // render 10..3600; offlineTest at least 2
    int seed = 583133;            // render
    bool session = false;         // render
    juce::File folder;            // the suites' fresh folder, or "--test"'s folder
    juce::File report;            // performanceTest, generateTest
    bool makerPlugins = true;     // offlineTest: false with "dry"
    juce::File sessionFile;       // normalStart: an absolute ".korvel" path, else none
    juce::String error;           // a refused line: why; the mode does not run

    static constexpr int defaultSeed = 583133;
    static CommandLine parse (const juce::String& commandLine, const juce::File& workingFolder);
};

// "--visual-test" and "--visual-film" names: legal file-name characters of [A-Za-z0-9_-], else "visuals".
juce::String visualFolderName (const juce::String& name);
}
