#pragma once
#include "selftest/Suites.h"
#include <juce_core/juce_core.h>

// The self-test suites and test series behind the command-line switches. Each returns the
// process exit code.
namespace korvel
{
int runLiveToolsTest (const juce::File& folder);
int runSculptTest (const juce::File& folder);
int runPerformanceTest (const juce::File& report);
int runOmniTest (const juce::File& folder);

// The exit code of a switch whose suite is not part of this build.
constexpr int notBuiltExitCode = 64;
}
