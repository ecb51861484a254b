#pragma once
#include <juce_core/juce_core.h>

// The self-test suites behind the command-line switches. Each runs headless on the message
// thread and returns 0 or the number of its first failed check, which becomes the exit code.
namespace korvel
{
struct Studio;

// "--test": writes "test.txt" and the files it makes into the folder; failures 2 to 39.
int runOfflineTests (const juce::File& folder, int seconds, bool withMakerPlugins);
// "--generate-test": the generation job end to end on the installed Omnisphere library, into
// the report file and a session beside it; failures 71 to 94.
int runGenerationTest (const juce::File& report);
// "--performance-test": the live map at full size through a Live view without audio, appended
// to the report file; failures 100 to 135.
int runPerformanceTest (const juce::File& report);
// "--sculpt-test": binaural stage, low-pass, timbre and sound settings of a generated map, into
// "test.txt" of the fresh folder; failures 140 to 163.
int runSculptTest (const juce::File& folder);
// The sculpt suite's last check: a parameter LFO of the instrument's cluster drives the first
// continuous named parameter of its hosted plug-in, read back after one render. 0, else 162
// (no such parameter, no LFO, the cable refused) or 163 (no finite read-back).
int automateNamedPluginTarget (Studio& studio, int instrumentId, const juce::File& report);
// "--omni-test": the Omnisphere scene, patch changes, undo and sessions, into "omni.txt" of the
// fresh folder; failures 51 to 63.
int runOmniTest (const juce::File& folder);
// "--live-test": the live-performance tools, on parts of the engine and on a Live view without
// audio, into "test.txt" of the fresh folder; failures 171 to 190.
int runLiveToolsTest (const juce::File& folder);
}
