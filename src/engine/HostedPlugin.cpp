/*
 * Runs a hosted plug-in instance one piece at a time. The note methods queue MIDI at sample 0 and
 * record each note's end in noteOffTimes, and process passes that queue to the instance together
 * with the audio. Within a piece, startPiece comes before new notes and process after them, so a
 * due note-off reaches the plug-in ahead of a fresh note-on.
 */
#include "engine/HostedPlugin.h"
#include "engine/EnergyArc.h"
#include "map/document/LiveMap.h"
#include "map/document/Units.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
// The block size promised to the instance in prepare, so n in process must not exceed it.
constexpr int pieceCapacity = 256;

// Non-finite samples become 0, then everything is limited to -3..3 (x - x is 0 only when finite).
void sanitise (float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i] - x[i] == 0.0f ? x[i] : 0.0f;
        x[i] = v > 3.0f ? 3.0f : (v < -3.0f ? -3.0f : v);
    }
}
}

HostedPlugin::HostedPlugin()
{
    midi.ensureSize (4096);
}

void HostedPlugin::prepare (juce::AudioPluginInstance* instance, double rate)
{
    // Done before the null check, so the note table is emptied even without an instance.
    std::fill (std::begin (noteOffTimes), std::end (noteOffTimes), 0.0);
    midi.ensureSize (4096);
    if (instance == nullptr)
        return;
    instance->setPlayHead (&clock);
    instance->setRateAndBufferSizeDetails (rate, pieceCapacity);
    instance->prepareToPlay (rate, pieceCapacity);
}

bool HostedPlugin::anyNoteSounding() const
{
    return std::any_of (std::begin (noteOffTimes), std::end (noteOffTimes), [] (double t) { return t > 0.0; });
}

void HostedPlugin::sendNoteOn (int note, float velocity, double offTime)
{
    // A velocity of 0.002 gives 0.254, rounds to 0 and is raised to 1, so noteVelocities keeps
    // 1/127.
    const int value = juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) value), 0);
    noteVelocities[note] = (float) value / 127.0f;
    // 0 means "not sounding": a note that starts and ends at song time 0 still needs its note-off.
    noteOffTimes[note] = std::max (offTime, 1.0e-9);
}

void HostedPlugin::sendNoteOff (int note)
{
    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    noteOffTimes[note] = 0.0;
}

void HostedPlugin::startPiece (bool reset, bool awake, double seconds)
{
    // Ends go in before the replays below: events at the same sample keep the order they were
    // added in, so a replayed note of the same number is not cut off at once.
    for (int note = 0; note < 128; ++note)
        if (noteOffTimes[note] > 0.0 && (reset || noteOffTimes[note] <= seconds))
            sendNoteOff (note);
    if (awake)
        for (int k = 0; k < heldNotes.count; ++k)
        {
            const auto& held = heldNotes.events[k];
            if (held.length > 0.0f && held.note >= 0 && held.note < 128)
                sendNoteOn (held.note, held.velocity, seconds + held.length);
        }
    // Emptied even while the node is not awake, so notes handed over then are dropped and do not
    // sound late.
    heldNotes.clear();
}

void HostedPlugin::play (int note, float velocity, double offTime, bool mono)
{
    if (mono)
        for (int other = 0; other < 128; ++other)
            if (noteOffTimes[other] > 0.0)
                sendNoteOff (other);
    if (noteOffTimes[note] > 0.0)
        sendNoteOff (note);
    sendNoteOn (note, velocity, offTime);
}

void HostedPlugin::process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& output,
                            juce::AudioBuffer<float>& dry, int n, bool effect, bool inputClear, const NodeParams& P,
                            const LiveMap& map, const EnergyArc& arc, double rate, VoiceState& voice)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // The input has to be saved before processBlock, which works in place on output.
    if (effect && inputClear)
        dry.clear();
    else if (effect)
        for (int ch = 0; ch < 2; ++ch)
            dry.copyFrom (ch, 0, output, ch, 0, n);

    clock.update (arc, map, rate);

    const auto& parameters = instance.getParameters();
    if (P.param >= 0 && P.param < parameters.size())
    {
        auto* parameter = parameters[P.param];
        const float period = pluginLfoPeriodSeconds (P.period);
        // With centre 0.5 and depth 1 the value swings between 0.02 and 0.98.
        const float value = clamp01 (P.centre + (float) std::sin (twoPi * arc.seconds / period) * P.depth * 0.48f);
        // At zero depth and with nothing modulating it, the parameter stays as the plug-in has it;
        // changes too small to matter are not sent either.
        if ((P.depth > 0.0f || voice.pluginPort || P.pluginModulated)
            && std::abs (parameter->getValue() - value) > 2.5e-4f)
            parameter->setValue (value);
        voice.pluginValue.store (clamp01 (parameter->getValue()), std::memory_order_relaxed);
    }
    else
        voice.pluginValue.store (-1.0f, std::memory_order_relaxed);

    // A view on the first n frames; the channel list is heap-allocated only beyond 32 channels.
    juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), output.getNumChannels(), n);
    instance.processBlock (piece, midi);
    if (instance.getTotalNumOutputChannels() == 1)
        output.copyFrom (1, 0, output, 0, 0, n);

    // Comes before the mix, because a NaN times a wet of 0 is still NaN and would spoil the dry
    // signal.
    sanitise (output.getWritePointer (0), n);
    sanitise (output.getWritePointer (1), n);
    if (effect)
    {
        const float wet = P.activity;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = output.getWritePointer (ch);
            const float* in = dry.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                x[i] = (1.0f - wet) * in[i] + wet * x[i];
        }
    }
}
}
