/*
 * Works out what a node is called and how strongly it sounds at a given moment. Activation reads
 * only its arguments: mute and sleep win outright, and the other modes turn energy, time, rotation
 * or wake signals into a level from 0 to 1.
 */
#include "map/Node.h"
#include "engine/EnergyArc.h"
#include "engine/Sound.h"
#include "map/Vocabulary.h"
#include <cmath>

namespace korvel
{
juce::String Node::displayName() const
{
    static const char* sustainNames[] = { "", "Sustained Chords", "Drone", "Held Bass" };
    if (isGenerator (p.kind) && p.sustainMode >= 1 && p.sustainMode <= 3)
        return sustainNames[p.sustainMode];
    if (sound != nullptr && sound->displayName.isNotEmpty())
        return sound->displayName;
    return juce::isPositiveAndBelow (p.kind, kindNames.size()) ? kindNames[p.kind] : juce::String();
}

float Node::activation (const VoiceState& state, const NodeParams& params, const EnergyArc& arc)
{
    if (params.mute)
        return 0.0f;
    const float wake = state.portSums[portWake];
    float s = 1.0f;
    switch (params.sleep)
    {
        case activityAsleep:
            return 0.0f;
        // The fade is 0.12 wide and centred on the threshold: with threshold 0.5 it starts at
        // energy 0.44 and is complete at 0.56.
        case activityHighEnergy:
            s = smoothstep ((arc.energy - params.threshold + 0.06f) / 0.12f);
            break;
        case activityLowEnergy:
            s = smoothstep ((params.threshold - arc.energy + 0.06f) / 0.12f);
            break;
        case activityPeriodic:
        {
            // One cycle lasts 16 beats at cycle 0 and 128 at cycle 1.
            const double phase = arc.beats / (16.0 + 112.0 * params.cycle) + params.cyclePhase;
            s = smoothstep ((0.5f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase)
                             - params.threshold) * 6.0f);
            break;
        }
        case activityExternalTrigger:
            return smoothstep ((wake - params.threshold + 0.1f) * 5.0f);
        case activityVoiceRotation:
            return params.rotationAwake ? 1.0f : 0.0f;
        default:
            break;
    }
    // A wake sum of 0.5 opens the node fully even when s is 0; a negative sum pulls it down.
    const float v = 2.0f * wake + s;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}
