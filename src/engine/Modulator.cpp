/*
 * Turns a modulator node's parameters and summed inputs into one control value per piece. A raw
 * signal chosen by kind is scaled around the tone, bent by the curve, given a slow wobble and the
 * gain, then approached gradually. VoiceState carries the phase and level between pieces, so each
 * step continues from the last.
 */
#include "engine/Modulator.h"
#include "engine/EnergyArc.h"
#include "engine/Hash.h"
#include "engine/NoteEvent.h"
#include "map/document/Node.h"
#include "map/document/Units.h"
#include "map/document/Vocabulary.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
void Modulator::step (VoiceState& state, const NodeParams& P, const EnergyArc& arc, float dt)
{
    // Leaves modPhase and modLevel alone, so after unfreezing the cycle and the glide resume where
    // they stopped.
    if (P.frozen)
    {
        state.output.store (P.mute || P.sleep == activityAsleep ? 0.0f : P.held, std::memory_order_relaxed);
        state.asleep = 0;
        return;
    }

    state.modPhase += (double) dt / lfoPeriodSeconds (P.period);
    const double x = (double) P.phase + state.modPhase;
    const double cycle = std::floor (x);
    const double e = x - cycle;
    const float input = state.portSums[portTimbre];

    float f = 0.0f;
    switch (P.kind)
    {
        case kindSineLfo:
            f = clamp01 (input + 0.5f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * e));
            break;
        case kindRandomLfo:
        {
            // A new random target every cycle, glided with a smoothstep.
            const auto n = (int64_t) cycle;
            // At the end of a cycle the glide reaches the hash of n + 1, where the next cycle
            // starts, so the value does not jump.
            const float s = smoothstep ((float) e);
            f = clamp01 (input + hash01 (P.seed, n) * (1.0f - s) + hash01 (P.seed, n + 1) * s);
            break;
        }
        case kindEnvelopeFollower:
            f = clamp01 (input);
            break;
        case kindEnergy:
            f = clamp01 (input + arc.energy);
            break;
        case kindThreshold:
            f = clamp01 (input) >= P.threshold ? 1.0f : 0.0f;
            break;
        default:
            break;
    }

    float base = clamp01 ((P.activity * 1.4f + 0.3f) * (f - 0.5f) + P.tone);
    // Curve 0 gives exponent 1/4, 0.5 gives 1 and 1 gives 4; base is already limited to 0..1, so
    // pow gets no negative.
    if (P.curve != 0.5f)
        base = std::pow (base, std::exp2 (4.0f * P.curve - 2.0f));

    const double t = arc.seconds;
    const double seed = (double) P.seed;
    const auto wobble = (float) (std::sin (0.31 * t + 0.4 * seed) * std::sin (0.17 * t + seed)
                                 * (double) P.variation * 0.23);
    // P.gain already carries the node's activation.
    const float target = clamp01 ((wobble + base) * P.gain);

    float level = state.modLevel;
    // An attack of 0..1 gives 0.01 to 3.01 seconds; capping the step at 1 stops a long piece from
    // overshooting the target.
    const float tau = (target > level ? P.attack : P.release) * 3.0f + 0.01f;
    level += std::min (dt / tau, 1.0f) * (target - level);
    state.modLevel = level;
    state.output.store (level, std::memory_order_relaxed);
    state.asleep = 0;
}
}
