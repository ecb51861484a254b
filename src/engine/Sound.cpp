#include "engine/Sound.h"
#include "engine/Binaural.h"
#include "engine/Sampler.h"

namespace korvel
{
Sound::Sound()
{
    midi.ensureSize (4096);
}

Sound::~Sound()
{
    if (plugin != nullptr && preparedRate > 0.0)
        plugin->releaseResources();
    if (plugin != nullptr)
        plugin->setPlayHead (nullptr);
}

// Placeholder until the per-node chain lands: remembers the rate, renders the input as is.
void Sound::prepare (double rate, int kind)
{
    preparedRate = rate;
    preparedKind = kind;
}

void Sound::render (const NodeParams&, const LiveMap&, const EnergyArc&, int, bool, const HrtfSet&)
{
}

void Sound::renderInstrument (const NodeParams&, const LiveMap&, const EnergyArc&, int)
{
}
}
