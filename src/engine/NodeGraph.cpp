// One piece of the node graph: Engine::renderNodes and the per-node parameter stage.
#include "engine/Engine.h"
#include "engine/Modulator.h"
#include "engine/NoteStage.h"
#include "engine/Sound.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
constexpr int ringMask = 255; // the effect rings hold 256 frames
// Published values are read by the views on their timers: no ordering is needed.
constexpr auto relaxed = std::memory_order_relaxed;

// After a note node or instrument ran: flash on new notes, decay otherwise.
void publishFlash (VoiceState& voice, float decay)
{
    if (voice.outgoing.count > 0)
    {
        voice.lastNote.store (voice.outgoing.events[0].note, relaxed);
        voice.flash.store (1.0f, relaxed);
    }
    else
        voice.flash.store (voice.flash.load (relaxed) * decay, relaxed);
}

// Adds the first n frames of both channels of source, times gain, to target.
void mixInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int n, float gain)
{
    target.addFrom (0, 0, source, 0, 0, n, gain);
    target.addFrom (1, 0, source, 1, 0, n, gain);
}
}

float activation (const VoiceState& state, const NodeParams& params, const EnergyArc& arc)
{
    if (params.mute)
        return 0.0f;
    const float wake = state.portSums[portWake];
    float s = 1.0f;
    switch (params.sleep)
    {
        case activityAsleep:
            return 0.0f;
        case activityHighEnergy:
            s = smoothstep ((arc.energy - params.threshold + 0.06f) / 0.12f);
            break;
        case activityLowEnergy:
            s = smoothstep ((params.threshold - arc.energy + 0.06f) / 0.12f);
            break;
        case activityPeriodic:
        {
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
    const float v = 2.0f * wake + s;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

NodeParams& Sound::modulatedParams (VoiceState& V, NodeParams& P, const NodeParams& Q, const EnergyArc& arc, float dt)
{
    const float* sums = V.portSums;
    P = Q;
    P.tone = clamp01 (Q.tone + sums[portTimbre]);
    if (isGenerator (Q.kind))
        P.accent = clamp01 (Q.accent + sums[portTimbre]);
    P.cutoff = clamp01 (Q.cutoff + sums[portCutoff]);
    P.chance = clamp01 (Q.chance + sums[portProbability]);
    P.grain = clamp01 (Q.grain + sums[portGrainSize]);
    P.spray = clamp01 (Q.spray + sums[portSpray]);
    P.stretch = clamp01 (Q.stretch + sums[portStretch]);
    P.offset = clamp01 (Q.offset + (Q.kind == kindSampler ? sums[portScanPosition] : sums[portScaleDegrees]));
    P.length = clamp01 (Q.length + sums[portDuration]);
    P.pan = clamp01 (Q.pan + sums[portPan]);
    // A delay or reverb set fully dry stays dry whatever modulates it.
    const bool dryEffect = (Q.kind == kindStereoDelay || Q.kind == kindReverb) && Q.activity == 0.0f;
    P.activity = dryEffect ? 0.0f : clamp01 (Q.activity + sums[portActivity]);
    P.gain = clamp01 (Q.gain + sums[portLevel]);
    P.centre = clamp01 (Q.centre + sums[portVst3]);
    P.period = clamp01 (Q.period - sums[portSpeed]);
    P.division = clamp01 (Q.division - sums[portSpeed]);
    P.pluginModulated = V.pluginPort != 0;

    float awake = activation (V, Q, arc);
    if (! V.asleep)
    {
        const float previous = V.activation.load (relaxed);
        const float seconds = awake > previous ? Q.attack * 1.6f + 0.05f : Q.release * 2.0f + 0.09f;
        awake = previous + std::min (dt / seconds, 1.0f) * (awake - previous);
    }
    V.activation.store (awake, relaxed);
    P.gain *= awake;
    return P;
}

void Engine::deliverNotes (int index)
{
    const VoiceSlots& emitted = map.nodes[(size_t) index].sound->voice.outgoing;
    if (emitted.count == 0)
        return;

    for (const auto& entry : plan.forward[(size_t) index])
    {
        if (entry.target < 0)
            continue;
        VoiceSlots& incoming = map.nodes[(size_t) entry.target].sound->voice.incoming;
        for (int k = 0; k < emitted.count; ++k)
        {
            NoteEvent event = emitted.events[k];
            event.velocity *= entry.amount;
            if (event.velocity > 0.006f && event.depth <= 12)
                incoming.add (event); // drops what does not fit
        }
    }

    // A note cable back into an earlier node comes round one sixteenth later, weaker, and
    // only a few times.
    for (const auto& entry : plan.feedback[(size_t) index])
    {
        VoiceState& target = map.nodes[(size_t) entry.target].sound->voice;
        for (int k = 0; k < emitted.count; ++k)
        {
            NoteEvent event = emitted.events[k];
            event.velocity *= entry.amount * 0.56f;
            event.depth += 1;
            if (event.depth > 5 || target.delayedCount >= VoiceState::delayCapacity || event.velocity <= 0.006f)
                continue;
            target.delayed[target.delayedCount++] = { event, arc.step + 1, 1 };
        }
    }
}

void Engine::sendModulation (int n)
{
    auto& nodes = map.nodes;
    // Modulation is what the sources sent last piece, so it always acts one piece late,
    // whatever the order. Audio feedback comes out of the source's ring 256 frames late.
    for (const int b : plan.order)
    {
        const Node& source = nodes[(size_t) b];
        VoiceState& voice = source.sound->voice;
        const float output = voice.output.load (relaxed);
        voice.previousOutput.store (output, relaxed);

        for (const auto& entry : plan.modulation[(size_t) b])
        {
            float value = output;
            const bool lfo = source.p.kind == kindSineLfo || source.p.kind == kindRandomLfo;
            if (lfo && source.p.bipolar && (entry.port == portPan || entry.port == portCutoff))
                value = output - source.p.gain * 0.5f * voice.activation.load (relaxed);
            VoiceState& target = nodes[(size_t) entry.target].sound->voice;
            target.portSums[entry.port] += value * entry.amount;
            if (entry.port == portVst3)
                target.pluginPort = 1;
        }

        for (const auto& entry : plan.feedback[(size_t) b])
        {
            const Node& targetNode = nodes[(size_t) entry.target];
            if (entry.port != portAudio || ! isSoundKind (targetNode.p.kind))
                continue;
            const float gain = entry.amount * 0.32f;
            const int first = std::min (n, 256 - ringIndex);
            for (int c = 0; c < 2; ++c)
            {
                const float* ring = source.sound->effectRing[c];
                float* target = targetNode.sound->output.getWritePointer (c);
                juce::FloatVectorOperations::addWithMultiply (target, ring + ringIndex, gain, first);
                if (first < n)
                    juce::FloatVectorOperations::addWithMultiply (target + first, ring, gain, n - first);
            }
        }
    }
}

void Engine::renderNodes (int n, bool stepChanged)
{
    const double rate = sampleRate.load();
    const auto dt = (float) (n / rate);
    auto& nodes = map.nodes;

    masterBus.clear();
    room.bus.clear();

    bool anySolo = false;
    for (auto& node : nodes)
    {
        Sound& sound = *node.sound;
        if (isInstrument (node.p.kind) && node.p.solo)
            anySolo = true;
        if (isSoundKind (node.p.kind))
            sound.output.clear();
        sound.voice.outgoing.count = 0;
        sound.voice.incoming.count = 0;
        std::fill (std::begin (sound.voice.portSums), std::end (sound.voice.portSums), 0.0f);
        sound.voice.pluginPort = 0;
    }

    sendModulation (n);

    const float flashDecay = 1.0f - std::min (3.3f * dt, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (const int index : plan.order)
    {
        Node& node = nodes[(size_t) index];
        Sound& sound = *node.sound;
        VoiceState& voice = sound.voice;
        const int kind = node.p.kind;

        NodeParams P;
        Sound::modulatedParams (voice, P, node.p, arc, dt);
        for (int k = portTimbre; k < portCount; ++k)
            voice.portSumsShown[k - portTimbre].store (voice.portSums[k], relaxed);

        if (isNoteKind (kind))
        {
            NoteStage::step (voice, P, map, arc, stepChanged);
            publishFlash (voice, flashDecay);
            voice.output.store (std::max (0.0f, voice.flash.load (relaxed)), relaxed);
            deliverNotes (index);
            continue;
        }
        if (isModulator (kind))
        {
            Modulator::step (voice, P, arc, dt);
            continue;
        }
        if (! isSoundKind (kind))
            continue;

        voice.asleep = 0;
        const bool audible = sound.fadeInHold == 0 && ! node.p.mute && (! anySolo || node.p.solo || isEffect (kind));

        if (isInstrument (kind))
        {
            // Bright measured patches are darkened a little while auditioning trims them.
            if (map.audition && P.cutoff < 1.0f && P.reading().valid())
            {
                const float t = juce::jlimit (0.0f, 1.0f, (P.centroid - 1150.0f) / 3000.0f);
                const float w = juce::jlimit (0.0f, 1.0f, 1.35f - 1.6f * P.probeColour);
                P.cutoff = juce::jlimit (0.0f, 1.0f, P.cutoff - 0.15f * t * w);
            }

            // Call and response: partners drift apart, away from each other's side.
            float target = 0.0f;
            const int partner = plan.partners[(size_t) index];
            if (partner >= 0)
            {
                const Node& other = nodes[(size_t) partner];
                const auto o = (float) std::sin (std::min (index, partner) * 1.277 + arc.seconds * 0.094);
                const float u = map.binaural ? (float) std::sin ((other.p.azimuth - 0.5) * twoPi)
                                             : other.p.pan * 2.0f - 1.0f;
                const float s = index < partner ? 1.0f : -1.0f;
                target = (s * 0.21f * o - u * 0.23f * other.sound->voice.output.load (relaxed)) * map.dialogue;
            }
            sound.panDrift += (1.0f - std::exp (-dt / 3.5f)) * (target - sound.panDrift);
            P.pan = juce::jlimit (0.0f, 1.0f, P.pan + sound.panDrift);
        }

        sound.render (P, map, arc, n, audible, hrtf);

        // Patch crossfade: the outgoing instance fades out over the new one.
        if (crossfadeLeft > 0 && node.p.id == crossfadeNode.p.id && crossfadeNode.sound != nullptr
            && crossfadeNode.sound.get() != &sound)
        {
            Sound& outgoing = *crossfadeNode.sound;
            outgoing.voice.incoming.count = 0;
            outgoing.output.clear();
            outgoing.render (crossfadeNode.p, map, arc, n, audible, hrtf);
            const int frames = std::min (crossfadeLeft, n);
            const auto total = (float) std::max (1, crossfadeTotal);
            float* mixed[2] { sound.output.getWritePointer (0), sound.output.getWritePointer (1) };
            const float* old[2] { outgoing.output.getReadPointer (0), outgoing.output.getReadPointer (1) };
            for (int i = 0; i < frames; ++i)
            {
                const float v = juce::jlimit (0.0f, 1.0f, (float) crossfadeLeft / total);
                --crossfadeLeft;
                const float w = (3.0f - 2.0f * v) * v * v;
                for (int c = 0; c < 2; ++c)
                    mixed[c][i] = w * old[c][i] + (1.0f - w) * mixed[c][i];
            }
        }

        publishFlash (voice, flashDecay);
        voice.output.store (std::max (juce::jlimit (0.0f, 1.0f, sound.level.load (relaxed) * 3.5f), voice.flash.load (relaxed)), relaxed);

        const bool silent = sound.output.hasBeenCleared();
        if (isInstrument (kind) && (map.room > 0.0f || room.level > 0.0f) && ! silent)
            mixInto (room.bus, sound.output, n, Room::sendGain (P.distance, P.roomSend));

        if (! silent)
            for (const auto& entry : plan.forward[(size_t) index])
            {
                if (entry.port != portAudio)
                    continue;
                if (entry.target < 0)
                    mixInto (masterBus, sound.output, n, entry.amount);
                else if (isSoundKind (nodes[(size_t) entry.target].p.kind))
                    mixInto (nodes[(size_t) entry.target].sound->output, sound.output, n, entry.amount);
            }

        if (isEffect (kind))
        {
            const int first = std::min (n, 256 - ringIndex);
            for (int c = 0; c < 2; ++c)
            {
                float* ring = sound.effectRing[c];
                const float* out = sound.output.getReadPointer (c);
                if (silent)
                {
                    juce::FloatVectorOperations::clear (ring + ringIndex, first);
                    juce::FloatVectorOperations::clear (ring, n - first);
                }
                else
                {
                    juce::FloatVectorOperations::clip (ring + ringIndex, out, -1.0f, 1.0f, first);
                    juce::FloatVectorOperations::clip (ring, out + first, -1.0f, 1.0f, n - first);
                }
            }
        }
    }

    room.process (masterBus, n, map.room);
    ringIndex = (ringIndex + n) & ringMask;
}
}
