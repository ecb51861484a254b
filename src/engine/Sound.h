#pragma once
#include "engine/Clock.h"
#include "engine/Filters.h"
#include "engine/NoteEvent.h"
#include "engine/Reverb.h"
#include "engine/SampleData.h"
#include "engine/SynthVoice.h"
#include "map/document/Node.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace korvel
{
struct BinauralState;
struct Sampler;
struct HrtfSet;
struct EnergyArc;
struct LiveMap;

// The runtime object of one node, shared by every copy of the map that holds the node.
// The same Sound keeps its voices and state across commits; a new one starts fresh.
struct Sound
{
    Clock clock;
    LowPass lowPass;
    ResonanceTamer tamer;
    float panDrift = 0.0f;                         // call-and-response pan offset
    std::unique_ptr<BinauralState> binaural;       // instruments only
    VoiceState voice;
    float effectRing[2][256] {};                   // audio feedback rings
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::shared_ptr<SampleData> sample;
    juce::String filePath, displayName;
    juce::MemoryBlock pluginState;                 // saved state of the hosted plug-in
    juce::AudioBuffer<float> output { 2, 256 };    // max(2, plug-in ins, outs) x 256
    juce::AudioBuffer<float> delayLines;           // Stereo Delay only: 2 x (2 x rate)
    juce::AudioBuffer<float> dry { 2, 256 };       // effect dry copy, outgoing sampler bank
    Reverb reverb;                                 // Reverb kind only
    juce::MidiBuffer midi;
    SynthVoice voices[24];
    std::unique_ptr<Sampler> bank, outgoingBank;   // Sampler kind only
    std::shared_ptr<SampleData> outgoingSample;    // sampler hand-over on commit
    NodeParams outgoingParams;
    int bankCrossfade = 0;                         // frames left
    double noteOffTimes[128] {};                   // arc seconds when each hosted note ends, 0 = silent
    float noteVelocities[128] {};
    VoiceSlots heldNotes;                          // handed over by a patch crossfade
    juce::Random random { 5883 };
    float level = 0.0f;                            // piece peak with decay (published)
    uint8_t fadeInHold = 0;
    float toneState[2] {};
    float workState[2] {};
    float gainLevel = 0.0f;
    float panLevel = 0.5f;
    float toneLevel = 0.5f;
    float delayTime = 0.0f;                        // samples, 0 = not set
    int delayWrite = 0;
    double preparedRate = 0.0;                     // 0 = not prepared
    std::atomic<int> preparedKind { -1 };          // the kind the buffers were prepared for; -1 while none
    uint8_t resetPending = 1;
    int silentFrames = 0;
    std::atomic<float> publishedCutoff { 0.0f };   // Hz, <= 0 while bypassed
    std::atomic<float> publishedAzimuth { 0.0f };  // degrees, copied from the binaural renderer

    Sound();
    ~Sound();
    Sound (const Sound&) = delete;
    Sound& operator= (const Sound&) = delete;

    // Message thread on commit, audio thread on device start. Keyed on rate and kind: a node
    // whose kind changed is prepared again, and render stays silent until it is.
    void prepare (double rate, int kind);
    // audio thread: one piece of an instrument or effect; input and result in `output`.
    void render (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n, bool audible,
                 const HrtfSet& hrtf);
    // audio thread: the instrument part of render (voices or hosted MIDI).
    void renderInstrument (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n);

    // Node graph: the per-piece parameter stage (defined with the engine's node graph).
    // audio thread: fills out with node plus this piece's modulation, publishes the activation.
    static NodeParams& modulatedParams (VoiceState& V, NodeParams& out, const NodeParams& node,
                                        const EnergyArc& arc, float dt);

    // audio thread: a note-on on channel 1 at the piece's first sample. A velocity that would
    // round to MIDI 0 (a note-off) is sent as 1, and the velocity kept is the one sent.
    void sendNoteOn (int note, float velocity, double offTime);
    // audio thread: a note-off on channel 1 at the piece's first sample; the note is no longer sounding.
    void sendNoteOff (int note);
};

// The node's name: a generator's sustain mode, else its Sound's display name (patch, plug-in or
// sample), else the kind name.
juce::String displayName (const Node& node);

// How awake a node is for this piece, 0..1, by its activity mode (stateless; the node graph
// smooths it).
float activation (const VoiceState& state, const NodeParams& params, const EnergyArc& arc);
}
