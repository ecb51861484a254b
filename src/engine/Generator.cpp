/*
 * Decides whether a generator plays at the arc's current sixteenth and appends its notes to the
 * voice's incoming list. Control enters at step, which takes one of three routes: held notes, the
 * two rhythm kinds, or a pattern style, for which patternStep gets copies of the parameters and
 * arc rewritten to a style and a local step. Chance is drawn from hashes of a seed and a step
 * number, so the same inputs give the same draw again. Besides the incoming list, the walk degree
 * is the only state changed here. Each route ends in emit, which takes lengths in seconds.
 */
#include "engine/Generator.h"
#include "engine/EnergyArc.h"
#include "engine/Hash.h"
#include "engine/NoteEvent.h"
#include "engine/Scale.h"
#include "map/document/LiveMap.h"
#include <algorithm>

namespace korvel
{
namespace
{
// Hash offsets, one per kind of choice, so that the choices of one step do not move together.
constexpr uint32_t rhythmGateOffset = (uint32_t) -1065129285;
constexpr uint32_t stepVelocityOffset = 202169420u;
constexpr uint32_t ostinatoVelocityOffset = 387276957u;
constexpr uint32_t phraseVelocityOffset = (uint32_t) -957401312;

// Generators emit with depth 0 and mono false; the note stage sets mono when the node asks.
void emit (VoiceState& state, int note, float velocity, float length, int variant)
{
    // Notes at or below this velocity are dropped, so callers need no silence test of their own.
    if (velocity > 0.006f)
        state.incoming.add ({ note, velocity, length, variant, 0, 0 });
}

void sustainStep (VoiceState& state, const NodeParams& P, const LiveMap& map, int64_t t, int sixteenths)
{
    const int64_t every = sixteenths > 2 ? 128 : 64;
    // A sleeping voice fires at once, even between boundaries; an awake one waits for the next
    // multiple of every.
    if (! state.asleep && floorMod (t, every) != 0)
        return;

    const int chord = chordDegree (t, map);
    const int n = degreesPerOctave (map.mode);
    // Chords from degree 4 up drop an octave, which keeps the held voices in a narrow range: with
    // seven degrees per octave, chord 5 becomes -2.
    const int lowered = chord >= 4 ? chord - n : chord;
    // A sixteenth lasts 15 / bpm seconds. A late start is shortened to end on the boundary: at t =
    // 70 with every = 64 and 120 bpm, 58 sixteenths remain, or 7.25 s.
    const float length = (float) (every - floorMod (t, every)) * 15.0f / (float) map.bpm; // until the next firing
    // Hashing the window's index rather than t gives a late start the same velocity as one on the
    // boundary.
    const float v = hash01 (P.seed, floorDiv (t, every)) * 0.16f + 0.51f;

    switch (P.sustainMode)
    {
        case sustainHeldBass:
            Generator::emitStepNote (state, map, chord, 2, v, length);
            break;
        case sustainDrone:
            // The seed's lowest bit picks between the lowered chord degree in octave 4 and the
            // degree four above it in octave 5.
            Generator::emitStepNote (state, map, lowered + ((P.seed & 1) != 0 ? 4 : 0), 4 + (P.seed & 1), v, length);
            break;
        case sustainChords:
            Generator::emitStepNote (state, map, lowered, 4, v, length);
            Generator::emitStepNote (state, map, lowered + 3 + (map.mode != modePentatonic ? 1 : 0), 4, 0.77f * v, length);
            if (P.activity > 0.36f)
                Generator::emitStepNote (state, map, lowered + n + 2 * (P.seed & 1), 4, 0.67f * v, length);
            break;
        default:
            break;
    }
}

// Euclidean Rhythm and Random Walk share the onset and activity tests.
void rhythmStep (VoiceState& state, const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int64_t q)
{
    const int k = std::clamp (cycleSteps (P.steps), 3, 32); // a damaged steps value must not divide by 0
    const int hits = std::clamp (nearest ((float) k * P.fill), 1, k);
    if (floorMod (hits * q, k) != 0)
        return;
    // Activity and energy both raise the chance of a note; with both at 0 the threshold is still
    // 0.23, so the node can still play.
    if (hash01 (P.seed, q, rhythmGateOffset) > P.activity * 0.52f + 0.23f + arc.energy * 0.42f)
        return;

    // The walk moves only when a note plays: a silent step leaves no trace in the state,
    // so the melody is fixed by the notes played and not by how often the node was asked.
    const int w = nearest ((1.0f + std::floor (5.0f * P.span)) * (2.0f * hash01 (P.seed, q) - 1.0f));
    // The clamp lets the melody wander further above the chord than below it, and a walk at a
    // limit stays there until a draw points back.
    state.walkDegree = std::clamp (state.walkDegree + w, -3, 10);

    const bool euclidean = P.kind == kindEuclideanRhythm;
    // The chord follows the arc's own step, not q, which counts divisions and includes the
    // rotation.
    const int chord = chordDegree (arc.step, map);
    const int note = euclidean ? noteFor (map, chord + 4, 5) : noteFor (map, chord + state.walkDegree, 4);
    const float velocity = hash01 (P.seed, q, stepVelocityOffset) * 0.24f + 0.28f;
    const float length = (euclidean ? 0.14f : 1.2f) * 60.0f / (float) map.bpm;
    emit (state, note, velocity, length, euclidean ? 3 : 0);
}

void chordStyle (VoiceState& state, const LiveMap& map, const NodeParams& P, int64_t d, int e, float b)
{
    if (floorMod (d, 64) != 0)
        return;
    const int l = e > 3 ? e - 7 : e; // 7 in every mode
    // Lengths just under 16 beats end each voice shortly before the next chord, 64 steps later,
    // when a step is one sixteenth.
    Generator::emitPatternNote (state, map, P, l, 4, 0.78f, 15.9f, 0);
    Generator::emitPatternNote (state, map, P, l + 4, 4, 0.6f, 15.8f, 0);
    Generator::emitPatternNote (state, map, P, l + 9, 4, 0.55f, 15.7f, 0);
    if (b > 0.29f)
        Generator::emitPatternNote (state, map, P, l + 7, 4, 0.53f, 15.85f, 0);
    if (b > 0.55f)
        Generator::emitPatternNote (state, map, P, l + 8, 4, 0.32f, 15.5f, 0);
}

void bassStyle (VoiceState& state, const LiveMap& map, const NodeParams& P, int64_t d, int e, float b, float r)
{
    const int o = (int) floorMod (d, 16);
    if (o == 0)
    {
        Generator::emitPatternNote (state, map, P, e, 2, 0.93f, 1.32f, 0);
        return;
    }
    bool plays = false;
    // The chance grows with b: at b = 0.5 these steps play when r is below 0.64.
    if (o == 6 || o == 10 || o == 14)
        plays = r < 1.28f * b;
    else if (o == 3)
        plays = r < 0.54f * b;
    else if (o == 2 || o == 8 || o == 12)
        plays = b > 0.68f;
    if (! plays)
        return;
    // The draw is keyed by the group of 16 steps, separately from r, so the raised last note is
    // not tied to the draw that lets it play.
    const int x = (o == 14 && hash01 (P.seed, floorDiv (d, 16)) > 0.52f) ? 4 : 0;
    Generator::emitPatternNote (state, map, P, e + x, (o == 3 || o == 12) ? 3 : 2, 0.21f * r + 0.56f, 0.4f, 0);
}

void ostinatoStyle (VoiceState& state, const LiveMap& map, const NodeParams& P, int64_t d, int e, float b, float r)
{
    static const int figure[7] = { 0, 4, 7, 9, 4, 2, 7 };
    const int o = (int) floorMod (d, 16);
    // Every eighth group of 16 steps rests, and of the odd steps only 15 can play.
    if (floorMod (floorDiv (d, 16), 8) == 7 || (o % 2 == 1 && o != 15))
        return;
    if (! (r < b * (o % 4 == 2 ? 1.31f : 0.82f)))
        return;
    // The figure's starting place holds for 128 steps and the index advances every second step, so
    // step 15 repeats the index of step 14.
    const int i = (int) floorMod ((int64_t) std::floor (7.0f * hash01 (P.seed, floorDiv (d, 128))) + floorDiv (d, 2), 7);
    const int degree = e + figure[i];
    // The two shifts can cancel: with e = 3 and i = 3 the degree is 12 and the octave stays 3.
    const int octave = 3 + (i == 3 ? 1 : 0) - (degree > 11 ? 1 : 0);
    const float velocity = hash01 (P.seed, d, ostinatoVelocityOffset) * 0.32f + 0.44f;
    Generator::emitPatternNote (state, map, P, degree, octave, velocity, 0.3f * r + 0.18f, 0);
}

void phraseStyle (VoiceState& state, const LiveMap& map, const NodeParams& P, int64_t d, int e, float b, float r,
                  bool response)
{
    static const int onsets[10] = { 0, 3, 6, 10, 12, 15, 18, 22, 25, 28 };
    static const int intervals[10] = { 4, 7, 8, 9, 7, 4, 2, 4, 8, 7 };
    if ((floorMod (d, 64) >= 32) != response) // call in the first half of the cycle, response in the second
        return;
    const int u = (int) floorMod (d, 32);
    int i = 0;
    while (i < 10 && onsets[i] != u)
        ++i;
    if (i == 10)
        return;
    // The first onset skips the chance test, so each phrase is sure to be marked even when b is 0.
    if (i != 0 && ! (r < b * ((i == 2 || i == 6) ? 1.34f : 0.94f)))
        return;
    // The response reads the intervals backwards. The offset uses the map's seed, so call and
    // response nodes share it within the same 256 steps: with offset 2 and i = 3, the call takes
    // entry 5 and the response entry 8.
    const int j = (int) floorMod ((response ? 9 - i : i) + (int64_t) std::floor (4.0f * hash01 (map.seed, floorDiv (d, 256))), 10);
    const int degree = e + intervals[j];
    const int octave = 4 + ((response && i % 4 == 0) ? 1 : 0) - (degree > 11 ? 1 : 0);
    const float velocity = hash01 (P.seed, d, phraseVelocityOffset) * 0.42f + 0.35f;
    Generator::emitPatternNote (state, map, P, degree, octave, velocity, response ? 1.75f : 0.9f, 0);
}

void drumStyle (VoiceState& state, const LiveMap& map, const NodeParams& P, int64_t d, int e, float b, float r)
{
    const int o = (int) floorMod (d, 16);
    // The three tests in this style are independent, so one step can add several notes.
    if (o == 0 || o == 8 || ((o == 4 || o == 12) && b > 0.55f) || (o == 11 && r < 0.26f * b))
        Generator::emitPatternNote (state, map, P, 0, 2, 0.8f, 0.55f, 1);
    if ((o == 12 && r < 0.91f) || (o == 4 && b > 0.48f && r < 0.75f))
        Generator::emitPatternNote (state, map, P, 4, 3, 0.16f * r + 0.21f, 0.22f, 2);

    // v ticks in every 16 sixteenths, spread evenly.
    const int v = 2 + (int) std::floor (7.0f * b);
    // The seed shifts the tick pattern by 2 to 4 steps. With b = 0.5, v is 5 and the ticks fall at
    // p = 0, 4, 7, 10 and 13.
    const int p = (int) floorMod (floorMod (P.seed, 3) + 2 + d, 16);
    if ((p * v) % 16 < v && r < b + 0.15f)
        Generator::emitPatternNote (state, map, P, e + 4, 5, 0.23f * r + 0.24f, 0.12f * r + 0.09f, 3);
}
}

void Generator::emitStepNote (VoiceState& state, const LiveMap& map, int degree, int octave, float velocity,
                              float length)
{
    emit (state, noteFor (map, degree, octave), velocity, length, 0);
}

void Generator::emitPatternNote (VoiceState& state, const LiveMap& map, const NodeParams& P, int degree, int octave,
                                 float velocity, float beats, int variant)
{
    emit (state, noteFor (map, degree, octave + P.octave), velocity, beats * 60.0f / (float) map.bpm, variant);
}

void Generator::step (VoiceState& state, const NodeParams& P, const LiveMap& map, const EnergyArc& arc)
{
    if (! isGenerator (P.kind))
        return;
    const int sixteenths = stepSixteenths (P.division);
    const int64_t t = arc.step;
    // A sustain mode overrides the generator's kind, so this test must come before the rhythm and
    // pattern routes.
    if (P.sustainMode != sustainNone)
    {
        sustainStep (state, P, map, t, sixteenths);
        return;
    }

    if (! state.asleep && floorMod (t, sixteenths) != 0)
        return;
    int64_t q = floorDiv (t, sixteenths) + rotationSteps (P.phase);
    // chordStyle fires only on multiples of 64, so without this a voice woken at q = 70 would stay
    // silent until 128; it plays as step 64 instead.
    if (state.asleep && P.kind == kindChordProgression)
        q -= floorMod (q, 64); // a re-triggered progression starts at its chord boundary

    if (P.kind == kindEuclideanRhythm || P.kind == kindRandomWalk)
    {
        rhythmStep (state, P, map, arc, q);
        return;
    }

    // Indexed by distance from kindChordProgression, so the order must match the kinds. An entry
    // of -1 matches no style and plays nothing.
    static const int styles[8] = { styleChords, styleOstinato, -1, -1, styleCall, styleResponse, styleBass,
                                   styleDrums };
    NodeParams local = P;
    local.kind = styles[P.kind - kindChordProgression];
    local.octave = 0;
    EnergyArc localArc = arc;
    // The pattern's chords, hashes and onsets all follow this local step, so division and rotation
    // move them together.
    localArc.step = q;
    patternStep (map, local, localArc, state);
}

void Generator::patternStep (const LiveMap& map, const NodeParams& P, const EnergyArc& arc, VoiceState& state)
{
    const int64_t d = arc.step;
    const int e = chordDegree (d, map);
    // Activity 0.5 leaves the arc's energy as it is: activity 0.7 with energy 0.4 gives 0.57. The
    // clamp also keeps drumStyle's tick count between 2 and 9.
    const float b = std::clamp ((P.activity - 0.5f) * 0.85f + arc.energy, 0.0f, 1.0f);
    // One draw serves both the chance tests and some velocities and lengths, so in bassStyle a low
    // b lets through only the softer of the optional notes.
    const float r = hash01 (P.seed, d);
    switch (P.kind)
    {
        case styleChords:   chordStyle (state, map, P, d, e, b); break;
        case styleBass:     bassStyle (state, map, P, d, e, b, r); break;
        case styleOstinato: ostinatoStyle (state, map, P, d, e, b, r); break;
        case styleCall:     phraseStyle (state, map, P, d, e, b, r, false); break;
        case styleResponse: phraseStyle (state, map, P, d, e, b, r, true); break;
        case styleDrums:    drumStyle (state, map, P, d, e, b, r); break;
        default:            break;
    }
}
}
