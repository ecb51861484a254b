// TEMPORARY stand-ins for the spatial stage and the shared room, so the engine links and
// runs before they land: no binaural taps, no room. Delete this file when the real
// HrtfSet, BinauralState and Room definitions arrive.
#include "engine/Binaural.h"
#include "engine/Room.h"

namespace korvel
{
void HrtfSet::prepare (double) {}

void HrtfSet::interpolate (float, float, float*) const {}

void BinauralState::render (const HrtfSet&, float*, float*, int, const NodeParams&, bool, float) {}

void Room::prepare (double) {}

void Room::process (juce::AudioBuffer<float>&, int, float) {}
}
