#pragma once

namespace korvel
{
struct VoiceState;
struct NodeParams;
struct LiveMap;
struct EnergyArc;

namespace NoteStage
{
// audio thread: one piece of a generator or note effect; leaves its events in state.outgoing.
void step (VoiceState& state, const NodeParams& P, const LiveMap& map, const EnergyArc& arc, bool stepChanged);
}
}
