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

void MainViewPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui; // before the view, which goes first
    const auto canvas = (Canvas) state.range (0);
    const bool playing = state.range (1) != 0;
    View view;
    view.setSize (1840, 1020);
    if (! test::generateDenseMap (view.studio, canvas == listener))
    {
        state.SkipWithError (view.studio.status.toRawUTF8());
        return;
    }
    if (playing)
    {
        view.engine->playing = true;
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 94 * 3; ++i) // three seconds, so the sounds publish their levels
            view.engine->render (block.getArrayOfWritePointers(), 2, 512);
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

    for (auto _ : state)
    {
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (900, 500));
    }
    state.counters["nodes"] = (double) view.map->nodes.size();
    state.counters["cables"] = (double) view.map->links.size();
    state.counters["areas"] = (double) view.areas.size();
}
}

// canvas: 0 fitted map, 1 map at zoom 0.1, 2 3-D graph, 3 3-D listener (binaural); playing 0 or 1
BENCHMARK (MainViewPaint)
    ->ArgNames ({ "canvas", "playing" })
    ->ArgsProduct ({ { fitted, zoomedOut, perspective, listener }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
