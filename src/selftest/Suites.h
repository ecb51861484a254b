#pragma once
#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

// The self-test suites behind the command-line switches. Each runs headless on the message
// thread and returns 0 or the number of its first failed check, which becomes the exit code.
namespace korvel
{
class Live;
struct Studio;

// "--test": writes "test.txt" and the files it makes into the folder; failures 2 to 39.
int runOfflineTests (const juce::File& folder, int seconds, bool withMakerPlugins);
// "--generate-test": the generation job end to end on the installed Omnisphere library, into
// the report file and a session beside it; failures 71 to 94.
int runGenerationTest (const juce::File& report);
// "--visual-test" and "--visual-film": the visuals chain, or a 48-second film of it, into the
// folder; failures 201 to 219, 225 and 226.
int runVisualTest (const juce::File& folder, bool film);

// "--preview" with its arguments ("dense" adds a 96-cluster map): screenshots of the main view's
// states below "build/" in the working folder, logged in "build/preview-log.txt". Every check
// runs; the last one failed gives the exit code.
int runPreviewSeries (const juce::StringArray& arguments);
constexpr int previewNewMapExitCode = 191;       // the dialog's 4-cluster map
constexpr int previewSurpriseExitCode = 192;     // "Surprise me" changes one of the four clusters
constexpr int previewRebuildExitCode = 193;      // rebuilding all four keeps the map's amount
constexpr int previewDenseExitCode = 194;        // the 96-cluster map
constexpr int previewCardHiddenExitCode = 195;   // a cluster card is covered where it is drawn
constexpr int previewCardsExitCode = 196;        // the last index page does not hold 16 cards
constexpr int previewCardSelectExitCode = 197;   // a card click or a page turn did nothing
constexpr int previewNodesOutsideExitCode = 198; // a node of the fitted dense map lies off the map

// "--device-test" and "--dense-test" with their arguments: `view` (the application's window-less
// view) becomes a main view playing on the default audio device while the message loop runs.
// Returns the exit code when the series ends at once, else seriesRunning; `finished` then gets
// the exit code on the message thread once the chosen time has passed. Reported in
// "build/device.txt" in the working folder.
int startDeviceSeries (std::unique_ptr<Live>& view, bool dense, const juce::StringArray& arguments,
                       std::function<void (int)> finished);
constexpr int seriesRunning = -1;
constexpr int noDeviceExitCode = 231;          // no audio device could be opened
constexpr int denseGenerationExitCode = 232;   // the dense map was not generated
constexpr int streamTooShortExitCode = 233;    // the stream ran 90 % of the chosen time or less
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
