/*
 * Turns the incoming notes of one node into outgoing ones, at once or some steps later. A
 * generator first runs Generator::step, then due records leave the delay queue, and then each
 * incoming note is thinned out, transposed, scaled and either sent on or queued. All of this works
 * on the VoiceState passed in, whose lists have fixed sizes, so notes that do not fit are dropped.
 */
#include "engine/NoteStage.h"
#include "engine/EnergyArc.h"
#include "engine/Generator.h"
#include "engine/Hash.h"
#include "engine/NoteEvent.h"
#include "engine/Scale.h"
#include "map/document/LiveMap.h"
#include <algorithm>

namespace korvel
{
namespace
{
constexpr float dormantActivation = 0.018f;
constexpr float audibleVelocity = 0.006f;
constexpr int maxDepth = 12;
// The two offsets give scatter and velocity their own draws from the same seed and counter, apart
// from the chance draw.
constexpr uint32_t scatterOffset = (uint32_t) -1671637545;
constexpr uint32_t velocityOffset = 1217889229u;


bool passes (const NoteEvent& e) { return e.velocity > audibleVelocity && e.depth <= maxDepth; }

void queue (VoiceState& state, const NoteEvent& e, int64_t due)
{
    if (state.delayedCount < VoiceState::delayCapacity && passes (e))
        state.delayed[state.delayedCount++] = { e, due, 0 };
}

// Due records in queue order; a released record is replaced by the last one, which is examined next.
void releaseDue (VoiceState& state, int64_t step)
{
    // The index stays put after a removal: with 3 records and slot 0 released, slot 2 moves into
    // slot 0, the count becomes 2 and slot 0 is tested again.
    for (int i = 0; i < state.delayedCount;)
    {
        const DelayedEvent& record = state.delayed[i];
        if (record.due > step)
        {
            ++i;
            continue;
        }
        // Fed-back records join the incoming list, which step processes later in the same call;
        // the others skip processing and go straight out.
        if (passes (record.event))
            (record.fedBack ? state.incoming : state.outgoing).add (record.event);
        state.delayed[i] = state.delayed[--state.delayedCount];
    }
}

}

void NoteStage::step (VoiceState& state, const NodeParams& P, const LiveMap& map, const EnergyArc& arc, bool stepChanged)
{
    // Cleared before any early return, so the last piece's events are not sent twice.
    state.outgoing.clear();
    if (! stepChanged && ! state.asleep && state.incoming.count == 0)
        return;

    if (state.activation.load (std::memory_order_relaxed) < dormantActivation)
    {
        // Pending notes are discarded, so none of them sounds late when the node wakes.
        state.delayedCount = 0;
        state.incoming.clear();
        state.asleep = 1;
        return;
    }

    if (isGenerator (P.kind))
        Generator::step (state, P, map, arc);
    state.asleep = 0;

    if (stepChanged)
        releaseDue (state, arc.step);

    const bool effect = isNoteEffect (P.kind);
    const int J = stepSixteenths (P.division);
    for (int g = 0; g < state.incoming.count; ++g)
    {
        if (P.mono && g > 0)
            break;
        const NoteEvent in = state.incoming.events[g];

        // Counts events that chance then rejects too, so the clock divider below counts those as
        // well.
        const int64_t c = state.eventCounter++;
        const float u = hash01 (P.seed, c);
        if (u > P.chance)
            continue;

        float L = lengthFactor (P.length);
        const int s = nearest (hash01 (P.seed, c, scatterOffset) * P.scatter * 6.0f);
        int D = s;
        int T = transposeDegrees (P.offset);
        // With variation 0 and accent 0.5 the factor is 0.38 + 0.62 = 1.
        float K = ((hash01 (P.seed, c, velocityOffset) - 0.5f) * P.variation + 1.0f) * (P.accent * 0.76f + 0.62f);
        int note = in.note;

        switch (P.kind)
        {
            case kindArpeggiator:
                // Spreads simultaneous notes: with J = 2, three of them start at s, s + 2 and s +
                // 4.
                D = s + J * g;
                // Caps the final length at (activity + 0.25) beats: 0.25 s at 120 bpm with
                // activity 0.25. The 0.03 floor prevents a division by zero.
                L = std::min (L, (60.0f / (float) map.bpm) * (P.activity + 0.25f) / std::max (in.length, 0.03f));
                break;
            case kindRandomRest:
                // Reuses the chance draw: with activity 0.4 and energy 1, draws below 0.2 rest,
                // and those from 0.2 up to chance play.
                if (u < (1.0f - arc.energy * 0.5f) * P.activity)
                    continue;
                break;
            case kindNoteLength:   L *= P.activity * 3.6f + 0.2f; break;
            case kindTranspose:    T += nearest (P.activity * 12.0f) - 6; break;
            case kindNoteDelay:    D = s + nearest (P.span * 16.0f) + J; break;
            case kindClockDivider:
                if (floorMod (c + rotationSteps (P.phase), J) != 0)
                    continue;
                break;
            case kindInversion: // mirrored around the current chord root in octave 4, snapped to the scale
                note = stepDegrees (map, 2 * noteFor (map, chordDegree (arc.step, map), 4) - note, 0);
                break;
            default: break;
        }
        if (effect)
            K *= P.tone * 0.7f + 0.65f;

        // Skipped at 0 because stepDegrees would still snap the note to the scale.
        if (T != 0)
            note = stepDegrees (map, note, T);
        note = std::clamp (note + 12 * P.octave, 12, 104);

        NoteEvent out = in;
        out.note = note;
        out.velocity = std::clamp (in.velocity * K * P.gain, 0.0f, 1.0f);
        out.length = std::clamp (in.length * L, 0.025f, 30.0f);
        out.mono = P.mono ? 1 : in.mono;

        if (P.kind == kindArpeggiator || P.kind == kindNoteRepeat)
        {
            const int repeats = 1 + (int) std::floor (4.0f * P.fill);
            const float decay = P.span * 0.48f + 0.42f;
            int degreeOctave = 0;
            const int degree = P.kind == kindArpeggiator ? nearestDegree (map, note, degreeOctave) : 0;
            NoteEvent repeat = out;
            for (int p = 1; p <= repeats; ++p)
            {
                repeat.velocity *= decay;
                // Counted from the original degree, not the previous repeat: the added degrees run
                // 2, 4, 4, 2, 4.
                if (P.kind == kindArpeggiator)
                    repeat.note = noteFor (map, degree + (p % 3 == 1 ? 2 : 4), degreeOctave);
                // At step 100 with J = 2 and D = 1, repeats fall due at 103, 105 and so on.
                queue (state, repeat, arc.step + (int64_t) p * J + D);
            }
        }

        if (D < 1)
        {
            if (passes (out))
                state.outgoing.add (out);
        }
        else
        {
            queue (state, out, arc.step + D);
        }
    }
    state.incoming.clear(); // consumed: what went on is in the outgoing list or the queue
}
}
