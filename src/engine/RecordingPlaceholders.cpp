// TEMPORARY stand-ins for the recent-master ring until recording lands: it keeps nothing.
// Delete this file when the real RecentMaster definitions arrive.
#include "engine/RecentMaster.h"

namespace korvel
{
void RecentMaster::prepare (double) {}

void RecentMaster::write (const juce::AudioBuffer<float>&, int) {}
}
