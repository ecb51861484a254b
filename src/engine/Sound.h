#pragma once
#include "engine/Filters.h"
#include "engine/HostedPlugin.h"
#include "engine/NoteEvent.h"
#include "engine/Reverb.h"
#include "engine/SampleData.h"
#include "engine/StereoDelay.h"
#include "engine/SynthVoice.h"
#include "map/document/Node.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace korvel
{
struct BinauralState;
struct Sampler;
struct GrainShare;
struct HrtfSet;
struct EnergyArc;
struct LiveMap;

// The runtime object of one node, shared by every copy of the map that holds the node.
// The same Sound keeps its voices and state across commits; a new one starts fresh.
struct Sound
{
    LowPass lowPass;
    ResonanceTamer tamer;
    float panDrift = 0.0f;                         // call-and-response pan offset
    std::unique_ptr<BinauralState> binaural;       // instruments only
    VoiceState voice;                              // with the values published for the views
    float effectRing[2][256] {};                   // audio feedback rings
    HostedPlugin hosted;                           // the plug-in's play head (outlives it), MIDI and notes
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::shared_ptr<SampleData> sample;
    juce::String filePath, displayName;
    juce::MemoryBlock pluginState;                 // saved state of the hosted plug-in
    juce::AudioBuffer<float> output { 2, 256 };    // max(2, plug-in ins, outs) x 256
    juce::AudioBuffer<float> dry { 2, 256 };       // effect dry copy, outgoing sampler bank
    StereoDelay delay;                             // Stereo Delay kind only
    Reverb reverb;                                 // Reverb kind only
    SynthVoice voices[24];
    std::unique_ptr<Sampler> bank, outgoingBank;   // Sampler kind only
    std::shared_ptr<SampleData> outgoingSample;    // sampler hand-over on commit
    NodeParams outgoingParams;
    int bankCrossfade = 0;                         // frames left
    juce::Random random { 5883 };
    uint8_t fadeInHold = 0;
    float toneState[2] {};
    float workState[2] {};                         // Filtered Noise: the random walks
    float gainLevel = 0.0f;
    float panLevel = 0.5f;
    float toneLevel = 0.5f;
    double preparedRate = 0.0;                     // 0 = not prepared
    std::atomic<int> preparedKind { -1 };          // the kind the buffers were prepared for; -1 while none
    uint8_t resetPending = 1;
    int silentFrames = 0;

    // Published after every piece, read by the views without the engine lock (with the voice
    // state's own): the level, the low-pass frequency and the binaural direction.
    std::atomic<float> level { 0.0f };             // piece peak with decay
    std::atomic<float> publishedCutoff { 0.0f };   // Hz, <= 0 while bypassed
    std::atomic<float> publishedAzimuth { 0.0f };  // degrees, copied from the binaural renderer

    Sound();
    ~Sound();
    Sound (const Sound&) = delete;
    Sound& operator= (const Sound&) = delete;

    // Message thread on commit, audio thread on device start. Keyed on rate and kind: a node
    // whose kind changed is prepared again, and render stays silent until it is.
    void prepare (double rate, int kind);
    // audio thread: one piece of an instrument or effect; input and result in `output`. A
    // sampler may share its grain passes out through share (see Sampler::render).
    void render (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n, bool audible,
                 const HrtfSet& hrtf, GrainShare* share = nullptr);
    // audio thread: the instrument part of render (voices or hosted MIDI).
    void renderInstrument (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n,
                           GrainShare* share = nullptr);

    // Node graph: the per-piece parameter stage (defined with the engine's node graph).
    // audio thread: writes the fields of node that modulation changes, with this piece's
    // modulation, into P, which holds node's other fields already (the engine keeps one such
    // block per node, so a piece copies only these); publishes the activation.
    static void modulate (NodeParams& P, VoiceState& V, const NodeParams& node, const EnergyArc& arc, float dt);
    // The same into a copy of node.
    static NodeParams modulatedParams (VoiceState& V, const NodeParams& node, const EnergyArc& arc, float dt);
};

// The node's name: a generator's sustain mode, else its Sound's display name (patch, plug-in or
// sample), else the kind name.
juce::String displayName (const Node& node);

// How awake a node is for this piece, 0..1, by its activity mode (stateless; the node graph
// smooths it).
float activation (const VoiceState& state, const NodeParams& params, const EnergyArc& arc);
}
