#pragma once
#include <juce_core/juce_core.h>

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
inline bool isInstrument (int kind) { return kind >= 0 && kind <= 9; }
inline bool isEffect (int kind) { return (kind >= 10 && kind <= 13) || kind == 35; }
inline bool isSoundKind (int kind) { return isInstrument (kind) || isEffect (kind); }
inline bool isGenerator (int kind) { return kind >= 14 && kind <= 21; }
inline bool isNoteEffect (int kind) { return kind >= 22 && kind <= 29; }
inline bool isNoteKind (int kind) { return kind >= 14 && kind <= 29; }
inline bool isModulator (int kind) { return kind >= 30 && kind <= 34; }
inline bool hostsPlugin (int kind) { return kind == 9 || kind == 13; }

int nodeCategory (int kind);
// targetKind is -1 for the master output.
bool canConnect (int sourceKind, int targetKind, int port);

float smoothstep (float x);
float clamp01 (float x);
}
