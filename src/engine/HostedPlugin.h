#pragma once
#include "engine/Clock.h"
#include "engine/NoteEvent.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{
struct NodeParams;
struct LiveMap;
struct EnergyArc;

// A Sound's part for its hosted plug-in: the play head the instance sees, the MIDI it gets, the
// notes it holds, and the processing of one piece through it. The instance itself is the
// Sound's `plugin`.
struct HostedPlugin
{
    Clock clock;
    juce::MidiBuffer midi;           // space for 4096 bytes
    double noteOffTimes[128] {};     // arc seconds when each hosted note ends, 0 = not sounding
    float noteVelocities[128] {};    // the last velocity sent per note
    VoiceSlots heldNotes;            // handed over by a patch crossfade

    HostedPlugin();

    // Message thread on commit, audio thread on device start: no note sounds any more; an
    // instance gets this play head and is prepared for pieces of 256 frames at the rate.
    void prepare (juce::AudioPluginInstance* instance, double rate);
    // True while any note has not had its note-off.
    bool anyNoteSounding() const;

    // audio thread: a note-on on channel 1 at the piece's first sample. A velocity that would
    // round to MIDI 0 (a note-off) is sent as 1, and the velocity kept is the one sent.
    void sendNoteOn (int note, float velocity, double offTime);
    // audio thread: a note-off on channel 1 at the piece's first sample; the note is no longer sounding.
    void sendNoteOff (int note);
    // audio thread, as an instrument's piece starts: ends the notes whose time is up (every note
    // on a reset), then, while the node is awake, replays the notes a patch crossfade handed over.
    void startPiece (bool reset, bool awake, double seconds);
    // audio thread: one note; a sounding one (or with mono every sounding note) is ended first.
    void play (int note, float velocity, double offTime, bool mono);

    // audio thread: one piece through the instance, in place in `output`: the clock, the parameter
    // LFO (its value published in voice), processBlock, a mono output copied right, non-finite
    // samples dropped and everything limited to -3..3. An effect's input is kept in `dry` first
    // (cleared when the input is) and mixed back by the node's activity.
    void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& output,
                  juce::AudioBuffer<float>& dry, int n, bool effect, bool inputClear, const NodeParams& P,
                  const LiveMap& map, const EnergyArc& arc, double rate, VoiceState& voice);
};
}
