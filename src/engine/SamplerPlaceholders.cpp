// TEMPORARY stand-in for the sampler, so the sound chain links before it lands: a bank
// remembers its play mode and stays silent. Delete this file when the real Sampler arrives.
#include "engine/Sampler.h"
#include "map/Node.h"

namespace korvel
{
void Sampler::reset (const NodeParams& P) { playMode = P.playback; }

void Sampler::allocateVoice (const NoteEvent&, const NodeParams&) {}

void Sampler::render (juce::AudioBuffer<float>&, int, double, const SampleData&, const NodeParams&, const LiveMap&) {}
}
