#include "engine/NoteStage.h"
#include "engine/NoteEvent.h"

namespace korvel
{
// Placeholder until the note engine lands: passes nothing on.
void NoteStage::step (VoiceState& state, const NodeParams&, const LiveMap&, const EnergyArc&, bool)
{
    state.incoming.clear();
    state.outgoing.clear();
}
}
