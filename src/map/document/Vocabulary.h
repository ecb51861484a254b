#pragma once
#include <juce_core/juce_core.h>
#include <map>

// The words of the live map: ordered name lists whose index is the code stored in
// nodes, links and session files, and the routing rules every edit asks first.
namespace korvel
{
extern const juce::StringArray kindNames;          // NodeKind 0..35
extern const juce::StringArray categoryNames;      // NodeCategory 0..4
extern const juce::StringArray portNames;          // Port 0..16
extern const juce::StringArray moodNames;          // 0..5
extern const juce::StringArray sceneNames;         // 0..5
extern const juce::StringArray scopeNames;         // RandomizeScope 0..4
extern const juce::StringArray stageNames;         // energy-arc stages 0..5
extern const juce::StringArray categoryGroupNames; // 12 sound category groups
juce::StringArray activityModeNames();              // ActivityMode 0..6

constexpr int kindCount = 36;
constexpr int portCount = 17;
constexpr int maxNodes = 1664;
constexpr int maxLinks = 6144;
constexpr int maxClusters = 96;

// The node kinds, in the order of kindNames.
enum NodeKind
{
    kindSynthPad, kindSubBass, kindFmPluck, kindSoftBell, kindDrumKit, kindFilteredNoise, kindPercussion,
    kindFmPulse, kindSampler, kindVst3Instrument, kindStereoDelay, kindReverb, kindTapeDrive, kindVst3Effect,
    kindChordProgression, kindOstinato, kindEuclideanRhythm, kindRandomWalk, kindCall, kindResponse,
    kindBassPattern, kindDrumPattern, kindArpeggiator, kindRandomRest, kindNoteLength, kindTranspose,
    kindNoteRepeat, kindNoteDelay, kindClockDivider, kindInversion, kindSineLfo, kindRandomLfo,
    kindEnvelopeFollower, kindEnergy, kindThreshold, kindLowPassFilter
};
static_assert (kindLowPassFilter + 1 == kindCount, "one NodeKind per kind name");

enum Port
{
    portNotes, portAudio, portTimbre, portLevel, portActivity, portWake, portVst3, portSpeed,
    portScaleDegrees, portProbability, portDuration, portPan, portScanPosition, portGrainSize,
    portSpray, portStretch, portCutoff
};

enum ActivityMode
{
    activityAlwaysOn, activityAsleep, activityHighEnergy, activityLowEnergy, activityPeriodic,
    activityExternalTrigger, activityVoiceRotation
};

// Kind classes.
inline bool isInstrument (int kind) { return kind >= kindSynthPad && kind <= kindVst3Instrument; }
inline bool isEffect (int kind) { return (kind >= kindStereoDelay && kind <= kindVst3Effect) || kind == kindLowPassFilter; }
inline bool isSoundKind (int kind) { return isInstrument (kind) || isEffect (kind); }
inline bool isGenerator (int kind) { return kind >= kindChordProgression && kind <= kindDrumPattern; }
inline bool isNoteEffect (int kind) { return kind >= kindArpeggiator && kind <= kindInversion; }
inline bool isNoteKind (int kind) { return isGenerator (kind) || isNoteEffect (kind); }
inline bool isModulator (int kind) { return kind >= kindSineLfo && kind <= kindThreshold; }
inline bool hostsPlugin (int kind) { return kind == kindVst3Instrument || kind == kindVst3Effect; }

// Library category names by sound category group: the group 0..11 of an Omnisphere category
// name (case-sensitive), or -1.
std::map<juce::String, int> buildCategoryGroupMap();
int categoryGroupOf (const juce::String& category);

int nodeCategory (int kind);
// targetKind is -1 for the master output.
bool canConnect (int sourceKind, int targetKind, int port);

// Inline: the engine calls these for every node of every piece.
inline float smoothstep (float x)
{
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return x * x * (3.0f - 2.0f * x);
}

inline float clamp01 (float x)
{
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x; // NaN passes through
}
}
