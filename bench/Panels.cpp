#include "Capacity.h"
#include "LargeMapView.h"
#include <benchmark/benchmark.h>

using namespace korvel;
using bench::LargeMapView;

namespace
{
// The 96-cluster view with every sound node sounding, as after a piece of play.
void publishEverySound (LiveMap& map)
{
    for (auto& node : map.nodes)
    {
        auto& voice = node.sound->voice;
        voice.rendered = true;
        voice.activation = 1.0f;
        voice.previousOutput = 0.4f;
        voice.pan = 0.5f;
        voice.brightness = 0.5f;
        node.sound->level = 0.3f;
    }
}

double paintOnce (Live& live, juce::Image& image)
{
    const double t = juce::Time::getMillisecondCounterHiRes();
    juce::Graphics g (image);
    live.paintEntireComponent (g, false);
    return juce::Time::getMillisecondCounterHiRes() - t;
}

// The large map with every sound node sounding.
Live& sounding (LargeMapView& view)
{
    view.live.studio.map = view.generated;
    publishEverySound (*view.live.map);
    return view.live;
}

// The dialog open over the large map.
Live& openDialog (LargeMapView& view)
{
    view.live.studio.map = view.generated;
    view.live.openGeneratePanel();
    return view.live;
}

void reportWorst (benchmark::State& state, double worst)
{
    state.counters["worst_ms"] = worst;
    state.counters["worst_share_of_tick"] = worst / (1000.0 / Live::timerHz);
}
}

// The dialog's first paint over the 96-cluster map: 16 card thumbnails, the detail picture and the
// panel's background made afresh, with the whole view under it.
static void DialogFirstPaint (benchmark::State& state)
{
    LargeMapView view;
    Live& live = openDialog (view);
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    double worst = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& slot : live.cardThumbnails)
            slot = {};
        live.detailThumbnail = {};
        live.dialogBackdrop = {};
        state.ResumeTiming();
        worst = std::max (worst, paintOnce (live, image));
    }
    reportWorst (state, worst);
}
BENCHMARK (DialogFirstPaint)->Unit (benchmark::kMillisecond);

// Turning between the first two pages of cards: every card's thumbnail is made again.
static void DialogPageTurn (benchmark::State& state)
{
    LargeMapView view;
    Live& live = openDialog (view);
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    paintOnce (live, image);
    double worst = 0.0;
    for (auto _ : state)
    {
        live.clusterIndexPage = 1 - live.clusterIndexPage;
        worst = std::max (worst, paintOnce (live, image));
    }
    reportWorst (state, worst);
}
BENCHMARK (DialogPageTurn)->Unit (benchmark::kMillisecond);

// The main view at 1920 x 1080 on the 96-cluster map, by what is open, after a first paint.
static void MainViewPaint (benchmark::State& state)
{
    LargeMapView view;
    Live& live = sounding (view);
    live.soundPanelOpen = state.range (0) == 1;
    live.sideTab = state.range (0) == 2 ? 1 : 0;
    if (state.range (0) == 3)
        live.openGeneratePanel();
    live.fitPending = true;
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    paintOnce (live, image);
    double worst = 0.0;
    for (auto _ : state)
        worst = std::max (worst, paintOnce (live, image));
    reportWorst (state, worst);
    state.SetLabel (std::vector<const char*> { "map", "sound panel", "cables tab", "dialog" }[(size_t) state.range (0)]);
}
BENCHMARK (MainViewPaint)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

// One tick of the modulation history on the 96-cluster map with every sound node sounding.
static void HistorySamplingTick (benchmark::State& state)
{
    LargeMapView view;
    Live& live = sounding (view);
    double seconds = 1000.0;
    for (int i = 0; i < 451; ++i) // a full history first: every ring written once
        live.sampleModulationHistory (*live.map, seconds += 0.2);
    for (auto _ : state)
        live.sampleModulationHistory (*live.map, seconds += 0.2);
    state.counters["traces"] = (double) live.nodeHistory.size();
    state.counters["history_MB"] = (double) live.nodeHistory.size() * sizeof (HistoryTrace) / 1.0e6;
    state.counters["nodes"] = (double) live.map->nodes.size();
}
BENCHMARK (HistorySamplingTick)->Unit (benchmark::kMicrosecond);

// One move of a drag on an inspector row at capacity: the row looked up again, the field set, the
// commit that hands the map to the engine.
static void InspectorRowDragMoveAtCapacity (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Live live (false);
    live.studio.map = {};
    bench::fillToCapacity (live.studio, false);
    live.studio.selectedId = live.map->nodes.front().p.id; // a Synth Pad: row 0 is its volume
    live.studio.pushUndo();
    float v = 0.0f;
    for (auto _ : state)
    {
        float* value = live.controlValue ({ actionBaseValue, {}, 0 });
        v = v > 0.9f ? 0.0f : v + 0.01f;
        *value = v;
        live.studio.commit ({});
    }
}
BENCHMARK (InspectorRowDragMoveAtCapacity)->Unit (benchmark::kMicrosecond);

// Each panel painted alone at 1920 x 1080 over the 96-cluster map, after a first paint.
static void PanelPaint (benchmark::State& state)
{
    LargeMapView view;
    Live& live = sounding (view);
    live.engine->playing = true;
    const int which = (int) state.range (0);
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    auto paint = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (live.uiScale));
        live.areas.clear();
        switch (which)
        {
            case 0: live.paintInspector (g); break;
            case 1: live.paintEvolution (g); break;
            case 2: live.paintSoundPanel (g); break;
            default: live.paintGeneratePanel (g); break;
        }
    };
    paint();
    for (auto _ : state)
        paint();
    state.SetLabel (std::vector<const char*> { "inspector", "evolution", "sound panel", "dialog" }[(size_t) which]);
}
BENCHMARK (PanelPaint)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
