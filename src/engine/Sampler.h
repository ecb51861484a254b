#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <memory>

namespace korvel
{
struct NoteEvent;
struct NodeParams;
struct LiveMap;
struct SampleData;
struct RenderWorkers;

// One grain of a granular voice.
struct SamplerGrain
{
    double position = 0.0;   // samples within the window
    double step = 0.0;       // source samples per output sample, signed
    float phase = 1.0f;      // 0..1; 1 or more = idle
    float increment = 0.0f;  // phase per output sample
    float left = 0.0f, right = 0.0f;
};

struct SamplerVoice
{
    static constexpr int grainCount = 10;

    uint8_t active = 0;
    int note = 60;
    double position = 0.0;   // 0..1 within the window
    double gate = 0.0;       // seconds left while held
    double grainTimer = 0.0; // seconds to the next grain
    float envelope = 0.0f;
    float velocity = 0.0f;
    SamplerGrain grains[grainCount];
};

// Room for sharing the grain passes of banks' voices out to the threads of a shared piece.
// The engine keeps one; a bank that holds one of the workers' side rooms uses its part.
struct GrainShare
{
    struct Voice;

    explicit GrainShare (RenderWorkers& helpers);
    ~GrainShare();

    RenderWorkers& workers;
    std::unique_ptr<Voice[]> voices; // per side room one per bank voice
};

// One sampler bank with its ten voices. Plain data: the engine copies a whole bank
// for the hand-over crossfade.
struct Sampler
{
    static constexpr int voiceCount = 10;
    enum PlayMode { granularDrone, granularKeys, oneShot, loop };
    static const juce::StringArray playModeNames; // by the node's `playback`

    SamplerVoice voices[voiceCount];
    int playMode = -1;                            // -1 until the first reset
    juce::Random random { 714 };

    Sampler();

    static void initVoices (SamplerVoice* voices, int count);
    // audio thread
    void reset (const NodeParams& P);
    // audio thread
    void allocateVoice (const NoteEvent& event, const NodeParams& P);
    // audio thread: adds n frames of all active voices. With share, the grain passes of the
    // granular modes may run on other threads of the piece; the sums stay in voice order.
    void render (juce::AudioBuffer<float>& output, int n, double rate, const SampleData& sample,
                 const NodeParams& P, const LiveMap& map, GrainShare* share = nullptr);
};
}
