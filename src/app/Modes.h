#pragma once
#include "app/CommandLine.h"
#include <juce_core/juce_core.h>

namespace korvel
{
// "--render": renders a starting scene offline into a 48 kHz 24-bit stereo WAV.
// Returns 0 done, 1 the WAV cannot be opened, 2 a write was refused, 3 the session failed,
// 4 the scene could not be built (its status text goes to stderr; no file is written).
int renderOffline (const juce::File& output, int scene, int seconds, int seed, bool session);

// Runs the mode the command line names and gives its exit code (never the normal start).
int runMode (const CommandLine& line);
}
