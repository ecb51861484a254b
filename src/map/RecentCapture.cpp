// Placeholder until the recent-master export is built: nothing is captured.
#include "map/RecentCapture.h"

namespace korvel
{
bool RecentCapture::take (Studio&)
{
    return false;
}

juce::String RecentCapture::keep (const juce::File&)
{
    return "Cannot create audio file";
}
}
