#pragma once
#include "selftest/Suites.h"
#include <juce_core/juce_core.h>

// The self-test suites and test series behind the command-line switches. Each returns the
// process exit code.
namespace korvel
{
int runVisualTest (const juce::File& folder, bool film);
// The device, dense and preview series, given the switch and its arguments.
int runSeries (const juce::String& command, const juce::StringArray& arguments);

// The exit code of a switch whose suite is not part of this build.
constexpr int notBuiltExitCode = 64;
}
