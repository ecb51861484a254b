// Placeholders for the suites not built yet: each says so on stderr and exits 64.
#include "app/Suites.h"
#include <iostream>

namespace korvel
{
namespace
{
int notBuilt (const char* command)
{
    std::cerr << "not built yet: " << command << std::endl;
    return notBuiltExitCode;
}
}

int runLiveToolsTest (const juce::File&)
{
    return notBuilt ("--live-test");
}

int runSculptTest (const juce::File&)
{
    return notBuilt ("--sculpt-test");
}

int runPerformanceTest (const juce::File&)
{
    return notBuilt ("--performance-test");
}

int runOmniTest (const juce::File&)
{
    return notBuilt ("--omni-test");
}
}
