#include "LargeMapView.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include <benchmark/benchmark.h>

using namespace korvel;
using bench::LargeMapView;

namespace
{
constexpr double tickMs = 1000.0 / Live::timerHz; // 41.7 ms

void report (benchmark::State& state, const LargeMapView& view, double worstMs)
{
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_share_of_tick"] = worstMs / tickMs;
    state.counters["nodes"] = (double) view.generated.nodes.size();
}
}

// Times one timer tick per iteration after `setUp` (untimed) and reports the slowest.
template <typename SetUp>
void timeTicks (benchmark::State& state, SetUp&& setUp)
{
    LargeMapView view;
    if (! view.ready)
    {
        state.SkipWithError (view.live.studio.status.toRawUTF8());
        return;
    }
    double worst = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        view.prepare();
        setUp (view.live);
        state.ResumeTiming();
        const double t = juce::Time::getMillisecondCounterHiRes();
        view.live.timerCallback();
        worst = std::max (worst, juce::Time::getMillisecondCounterHiRes() - t);
    }
    report (state, view, worst);
}

// The tick that builds the rebuilt cluster into the working map (its commit waits for the fade).
static void LiveTickBuildingACluster (benchmark::State& state)
{
    timeTicks (state, [] (Live& live) { live.studio.nextAutonomy = 1.0e9; }); // not due: this tick only builds
}
BENCHMARK (LiveTickBuildingACluster)->Unit (benchmark::kMillisecond);

// The worst tick: the run's commit at the end of its fade, the fit, a due autonomy step with its
// own undo point and commit, and the meters.
static void LiveTickCommittingWithAutonomy (benchmark::State& state)
{
    timeTicks (state, [] (Live& live)
    {
        live.job.step (true);          // builds; the commit waits for the fade
        if (live.job.commitTime > 0.0)
            live.job.commitTime = 1.0; // the fade is over
    });
}
BENCHMARK (LiveTickCommittingWithAutonomy)->Unit (benchmark::kMillisecond);

// A full paint of the main view at 1920 x 1080 with the 96-cluster map, on one core.
static void LivePaint1920x1080 (benchmark::State& state)
{
    LargeMapView view;
    if (! view.ready)
    {
        state.SkipWithError (view.live.studio.status.toRawUTF8());
        return;
    }
    view.live.studio.map = view.generated;
    view.live.soundPanelOpen = false;
    view.live.fitPending = true;
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    double worst = 0.0;
    for (auto _ : state)
    {
        const double t = juce::Time::getMillisecondCounterHiRes();
        juce::Graphics g (image);
        view.live.paintEntireComponent (g, false);
        worst = std::max (worst, juce::Time::getMillisecondCounterHiRes() - t);
    }
    report (state, view, worst);
}
BENCHMARK (LivePaint1920x1080)->Unit (benchmark::kMillisecond);

// From nothing to the first painted frame: the view with its model and first map, laid out at
// 1920 x 1080 and painted once. No audio device.
static void LiveStartToFirstFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    for (auto _ : state)
    {
        auto live = std::make_unique<Live> (false);
        live->setSize (1920, 1080);
        juce::Graphics g (image);
        live->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
        state.PauseTiming();
        live.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (LiveStartToFirstFrame)->Unit (benchmark::kMillisecond)->Iterations (5);

// The framed panel with its grain over a whole 1920 x 1080 frame: the costliest primitive.
static void DrawPanel1920x1080 (benchmark::State& state)
{
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        drawPanel (g, { 0.0f, 0.0f, 1920.0f, 1080.0f }, paletteOutline);
    }
}
BENCHMARK (DrawPanel1920x1080)->Unit (benchmark::kMillisecond);

static void DrawGrain1920x1080 (benchmark::State& state)
{
    juce::Image image (juce::Image::RGB, 1920, 1080, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        drawGrain (g, { 0.0f, 0.0f, 1920.0f, 1080.0f }, 0.58f);
    }
}
BENCHMARK (DrawGrain1920x1080)->Unit (benchmark::kMillisecond);
