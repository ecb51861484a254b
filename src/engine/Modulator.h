#pragma once

namespace korvel
{
struct VoiceState;
struct NodeParams;
struct EnergyArc;

// The five modulator kinds (Sine LFO, Random LFO, Envelope Follower, Energy, Threshold):
// one control value 0..1 per piece, published as the node's output.
namespace Modulator
{
// audio thread: P is the piece's modulated parameters, dt the piece length in seconds.
void step (VoiceState& state, const NodeParams& P, const EnergyArc& arc, float dt);
}
}
