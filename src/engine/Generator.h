#pragma once
#include "engine/Scale.h"
#include <cstdint>

namespace korvel
{
struct VoiceState;
struct NodeParams;
struct LiveMap;
struct EnergyArc;

enum SustainMode { sustainNone, sustainChords, sustainDrone, sustainHeldBass };

// Pattern styles of Generator::patternStep, chosen by generator kind.
enum PatternStyle { styleChords = 0, styleBass = 1, styleCall = 2, styleResponse = 3, styleDrums = 4,
                    styleOstinato = 7 };

// The generators' own note production. New notes go into the generator's incoming list,
// so they then pass the note stage like any other event.
namespace Generator
{
// audio thread: decides whether the generator fires at the arc's step and what it plays.
void step (VoiceState& state, const NodeParams& P, const LiveMap& map, const EnergyArc& arc);

// audio thread: the pattern engine. P's kind holds the PatternStyle and its octave is 0;
// the arc's step holds the generator's local step.
void patternStep (const LiveMap& map, const NodeParams& P, const EnergyArc& arc, VoiceState& state);

// audio thread: appends noteFor (degree, octave) with the given length (seconds).
void emitStepNote (VoiceState& state, const LiveMap& map, int degree, int octave, float velocity, float length);

// audio thread: appends noteFor (degree, octave + P's octave), the length given in beats.
void emitPatternNote (VoiceState& state, const LiveMap& map, const NodeParams& P, int degree, int octave,
                      float velocity, float beats, int variant);
}
}
