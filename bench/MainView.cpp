// One full paint of the main view of a generated 96-cluster map at 1840 x 1020, on one core: the map
// canvas and the 3-D view, stopped and while playing (levels, pulses and signal dots drawn).
// The target is well under one 24 Hz frame, 41 ms.
#include "interface/View.h"
#include "support/DenseMap.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
enum Canvas { fitted, zoomedOut, perspective, listener };
// What happens between two paints: nothing (stopped, or playing with the engine held), a tick of
// play (levels, pulses and signal dots move), or the pointer onto another node (the focus moves).
enum Between { stopped, playingHeld, playingOn, pointerMoving };

void MainViewPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui; // before the view, which goes first
    const auto canvas = (Canvas) state.range (0);
    const auto between = (Between) state.range (1);
    const bool playing = between == playingHeld || between == playingOn;
    View view;
    view.setSize (1840, 1020);
    if (! test::generateDenseMap (view.studio, canvas == listener))
    {
        state.SkipWithError (view.studio.status.toRawUTF8());
        return;
    }
    juce::AudioBuffer<float> block (2, 2000); // one 24 Hz tick at 48 kHz
    if (playing)
    {
        view.engine->playing = true;
        for (int i = 0; i < 24 * 3; ++i) // three seconds, so the sounds publish their levels
            view.engine->render (block.getArrayOfWritePointers(), 2, 2000);
    }
    juce::Image image (juce::Image::ARGB, 1840, 1020, true);
    juce::Graphics g (image);
    view.paint (g); // fits the view
    if (canvas == zoomedOut)
        view.zoom = 0.1f;
    view.view3d = canvas == perspective || canvas == listener;
    view.listenerMode = canvas == listener;
    if (view.view3d)
        view.frame3d (0);
    view.hoverPoint = { 700.0f, 500.0f };
    view.paint (g);
    std::vector<juce::Point<float>> nodeCentres;
    for (const auto& [id, rect] : view.nodeRects)
        if (id != 0 && view.mapRect.contains (rect.getCentre()))
            nodeCentres.push_back (rect.getCentre());

    size_t next = 0;
    for (auto _ : state)
    {
        if (between == playingOn)
        {
            state.PauseTiming();
            view.engine->render (block.getArrayOfWritePointers(), 2, 2000);
            state.ResumeTiming();
        }
        else if (between == pointerMoving && ! nodeCentres.empty())
            view.hoverPoint = nodeCentres[(next += 97) % nodeCentres.size()];
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (900, 500));
    }
    state.counters["nodes"] = (double) view.map->nodes.size();
    state.counters["cables"] = (double) view.map->links.size();
    state.counters["areas"] = (double) view.areas.size();
}
}

// canvas: 0 fitted map, 1 map at zoom 0.1, 2 3-D graph, 3 3-D listener (binaural); between: 0 stopped,
// 1 playing with the engine held, 2 playing a tick between paints, 3 stopped with the pointer moving
BENCHMARK (MainViewPaint)
    ->ArgNames ({ "canvas", "between" })
    ->ArgsProduct ({ { fitted, zoomedOut, perspective, listener }, { stopped, playingHeld, playingOn, pointerMoving } })
    ->Unit (benchmark::kMillisecond);
