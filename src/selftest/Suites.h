#pragma once
#include <juce_core/juce_core.h>

// The self-test suites behind the command-line switches. Each runs headless on the message
// thread and returns 0 or the number of its first failed check, which becomes the exit code.
namespace korvel
{
// "--test": writes "test.txt" and the files it makes into the folder; failures 2 to 39.
int runOfflineTests (const juce::File& folder, int seconds, bool withMakerPlugins);
// "--generate-test": the generation job end to end on the installed Omnisphere library, into
// the report file and a session beside it; failures 71 to 94.
int runGenerationTest (const juce::File& report);
}
