#include "engine/Engine.h"

namespace korvel
{
void Engine::commit (const LiveMap& next)
{
    LiveMap copy = next;
    {
        const juce::ScopedLock sl (lock);
        std::swap (map, copy);
    }
    // The old map (and any Sound only it held) goes here, outside the lock.
}

void Engine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}
}
