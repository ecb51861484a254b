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

int runVisualTest (const juce::File&, bool film)
{
    return notBuilt (film ? "--visual-film" : "--visual-test");
}

int runSeries (const juce::String& command, const juce::StringArray&)
{
    return notBuilt (command.toRawUTF8());
}
}
