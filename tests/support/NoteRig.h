#pragma once
#include "engine/EnergyArc.h"
#include "engine/NoteEvent.h"
#include "engine/NoteStage.h"
#include "map/document/LiveMap.h"
#include <vector>

namespace korvel::test
{
// One note node on its own, run piece by piece as the engine runs it: the incoming list
// holds only what arrived for this piece, and the emitted events are read from outgoing.
struct NoteRig
{
    LiveMap map;      // D minor, 88 BPM, seed 8345
    NodeParams P;
    VoiceState state;
    EnergyArc arc;

    explicit NoteRig (const NodeParams& params) : P (params) {}
    explicit NoteRig (int kind)
    {
        P.kind = kind;
        P.seed = 1;
    }

    std::vector<NoteEvent> piece (int64_t step, bool stepChanged, const std::vector<NoteEvent>& arriving = {})
    {
        state.incoming.clear();
        for (const auto& e : arriving)
            state.incoming.add (e);
        arc.step = step;
        NoteStage::step (state, P, map, arc, stepChanged);
        return { state.outgoing.events, state.outgoing.events + state.outgoing.count };
    }

    // One piece per sixteenth, from `first` to `last` inclusive.
    std::vector<std::vector<NoteEvent>> run (int64_t first, int64_t last)
    {
        std::vector<std::vector<NoteEvent>> steps;
        for (int64_t t = first; t <= last; ++t)
            steps.push_back (piece (t, true));
        return steps;
    }
};

inline NoteEvent noteEvent (int note, float velocity = 0.8f, float length = 0.5f)
{
    return { note, velocity, length, 0, 0, 0 };
}

inline bool sameEvent (const NoteEvent& a, const NoteEvent& b)
{
    return a.note == b.note && a.velocity == b.velocity && a.length == b.length && a.variant == b.variant
        && a.depth == b.depth && a.mono == b.mono;
}
}
