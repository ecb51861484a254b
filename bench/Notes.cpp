#include "engine/EnergyArc.h"
#include "engine/NoteEvent.h"
#include "engine/NotePresets.h"
#include "engine/NoteStage.h"
#include "map/document/LiveMap.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
// A typical preset per generator kind 14..21.
int presetFor (int kind)
{
    switch (kind)
    {
        case 14: return 9;  // Wide voicings
        case 15: return 14; // Dotted plucks
        case 16: return 28; // Shuffled ticks
        case 17: return 22; // Scattered glitches
        case 18: return 12; // Melodic pluck
        case 19: return 13; // Soft answer
        case 20: return 3;  // Syncopated bass
        default: return 24; // Four on the floor
    }
}
}

// One generator node for one sixteenth, as the engine runs it at a step change.
static void NoteStageGeneratorStep (benchmark::State& state)
{
    LiveMap map;
    Node node;
    node.p.kind = 14;
    applyNotePreset (node, presetFor ((int) state.range (0)));
    VoiceState voice;
    EnergyArc arc;
    arc.energy = 0.6f;
    int64_t emitted = 0;
    for (auto _ : state)
    {
        voice.incoming.clear();
        NoteStage::step (voice, node.p, map, arc, true);
        emitted += voice.outgoing.count;
        ++arc.step;
        benchmark::DoNotOptimize (voice.outgoing.count);
    }
    state.counters["events/step"] = benchmark::Counter ((double) emitted / (double) state.iterations());
    state.SetLabel (kindNames[node.p.kind].toStdString());
}
BENCHMARK (NoteStageGeneratorStep)->DenseRange (14, 21);

// The worst case of a note effect: a full incoming list into an Arpeggiator with four repeats each.
static void NoteStageArpeggiatorFullList (benchmark::State& state)
{
    LiveMap map;
    NodeParams P;
    P.kind = 22;
    P.fill = 0.9f;
    VoiceState voice;
    EnergyArc arc;
    for (auto _ : state)
    {
        voice.incoming.clear();
        for (int i = 0; i < VoiceSlots::capacity; ++i)
            voice.incoming.add ({ 50 + i, 0.8f, 0.5f, 0, 0, 0 });
        NoteStage::step (voice, P, map, arc, true);
        ++arc.step;
        benchmark::DoNotOptimize (voice.outgoing.count);
    }
}
BENCHMARK (NoteStageArpeggiatorFullList);
