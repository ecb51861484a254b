#pragma once
#include "map/document/PatchQuery.h"
#include "map/document/ProbeReading.h"
#include "map/document/SampleFilter.h"
#include "map/document/Vocabulary.h"
#include <juce_core/juce_core.h>
#include <memory>

namespace korvel
{
struct Sound;

// A node's parameter block: plain data, copied by value for every engine piece.
// Floats are 0..1 unless noted; the engine maps them to physical units.
struct NodeParams
{
    int key = -1;           // measured key (ProbeReading)
    float rms = -96.0f;     // dB
    float peak = -96.0f;    // dB
    float centroid = 0.0f;  // Hz
    bool rhythmVoice = false; // set only in the engine's copy; not stored
    bool frozen = false;
    float held = 0.0f;
    float roomSend = 0.45f;
    float probeColour = 0.32f;
    float cutoff = 1.0f;
    float resonance = 0.08f;
    float azimuth = 0.5f;
    float elevation = 0.5f;
    float distance = 0.2f;
    int playback = 0;       // sampler play mode 0..3
    int rootNote = 60;      // 0..127
    int sourceBpm = 0;      // 0..999, 0 = none
    bool sync = false, reverse = false, tracking = true, autoPick = false;
    float start = 0.0f, end = 1.0f;
    float grain = 0.46f;
    float density = 0.52f;
    float spray = 0.12f;
    float stretch = 0.72f;
    float spread = 0.44f;
    float fine = 0.5f;
    int group = 0;          // cluster number 1..10000
    int sleep = 0;          // ActivityMode 0..6
    float x = 0.0f, y = 0.0f; // canvas position, |v| <= 1,000,000
    float chance = 1.0f;
    float length = 0.375f;
    float offset = 0.5f;
    float scatter = 0.0f;
    float accent = 0.5f;
    float division = 0.0f;
    float steps = 0.33f;
    float fill = 0.38f;
    float span = 0.5f;
    float phase = 0.0f;
    float threshold = 0.32f;
    float attack = 0.25f, release = 0.36f;
    float width = 0.5f;
    float drift = 0.4f;
    float drive = 0.0f;
    float curve = 0.5f;
    float cycle = 0.5f, cyclePhase = 0.0f;
    float variation = 0.15f;
    bool bipolar = true;
    bool pluginModulated = false; // only in the engine's per-piece copy; not stored
    bool rotationAwake = true;    // not stored
    bool mono = false;
    int notePreset = -1;
    int sustainMode = 0;    // 0..3
    int id = 0;             // 1..10,000,000
    int kind = 0;           // NodeKind 0..35
    int pattern = 0;        // 0..3 or 7
    int seed = 1;           // 1..30000
    int octave = 0;         // -2..2
    int param = -1;         // hosted parameter driven by the parameter LFO, -1 none
    float gain = 0.68f;
    float tone = 0.52f;
    float activity = 0.6f;
    float pan = 0.5f;
    float centre = 0.5f;
    float depth = 0.0f;
    float period = 0.45f;
    bool mute = false, locked = false, solo = false;

    ProbeReading reading() const { return { key, rms, peak, centroid }; }
    void setReading (const ProbeReading& r) { key = r.key; rms = r.rms; peak = r.peak; centroid = r.centroid; }
};

// One node of the map. Copies share the Sound: an undo point, a stored map and the
// engine's copy all play through the same runtime object.
struct Node
{
    NodeParams p;
    SampleFilter filter;
    PatchQuery query;
    juce::String bank, category, detail; // Omnisphere patch identity; a non-empty bank marks a patch
    std::shared_ptr<Sound> sound;        // the runtime object of engine/Sound.h

    // A VST3 Instrument that holds an Omnisphere patch.
    bool isOmnisphere() const { return p.kind == kindVst3Instrument && bank.isNotEmpty(); }

    // Omnisphere nodes.
    float omniTrimDb() const;     // automatic trim, -9..0 dB
    bool hasOmniAnalysis() const; // the probe reading is valid

    // Sampler: the granular scan rate, 0 (frozen) when stretch >= 0.999.
    static double stretchRate (const NodeParams& params);
};
}
