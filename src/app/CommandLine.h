#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// What the command line asks for, read once at start-up.
struct CommandLine
{
    enum Mode { normalStart, analyseVoice, render, generationTest, offlineTest };

    Mode mode = normalStart;
    juce::String pipeName;        // analyseVoice
    juce::File output;            // render
    int scene = 0;                // render, 0..5
    int seconds = 10;             // render, 10..3600
    int seed = 583133;            // render
    bool session = false;         // render
    juce::File sessionFile;       // normalStart: an absolute ".korvel" path, else none
    juce::File report;            // generationTest
    juce::File testFolder;        // offlineTest: inside the working folder
    int testSeconds = 2;          // offlineTest, at least 2
    bool makerPlugins = true;     // offlineTest: false with "dry"

    static constexpr int defaultSeed = 583133;
    static CommandLine parse (const juce::String& commandLine, const juce::File& workingFolder);
};
}
