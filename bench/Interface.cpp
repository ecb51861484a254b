#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "map/ClusterGenerator.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakeOmnisphere.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
constexpr double tickMs = 1000.0 / Live::timerHz; // 41.7 ms

const juce::File& library()
{
    static const juce::File folder = []
    {
        auto f = fixture::freshFolder ("korvel-interface-bench");
        fixture::writeLibrary (f, 720);
        return f;
    }();
    return folder;
}

// A view without audio on a generated 96-cluster map of complexity 1, playing, its timer driven by hand.
struct LargeMapView
{
    juce::ScopedJuceInitialiser_GUI juce;
    Live live { false };
    LiveMap generated;
    bool ready = false;

    LargeMapView()
    {
        live.studio.omni = {};
        live.studio.omni.root = library();
        live.studio.random.setSeed (619);
        live.studio.probe.unavailable = true;
        test::FakeOmnisphereFormat::addTo (live.studio.pluginFormats); // hosts the Omnisphere voices
        Palette palette;
        palette.count = 96;
        palette.complexity = 1.0f;
        live.job.start (palette, generateNewMap);
        while (live.job.busy)
            live.job.step (false);
        ready = live.job.succeeded;
        live.map->autonomy = 2;
        live.engine->playing = true;
        live.engine->publishedSeconds = 1000.0;
        live.soundPanelOpen = true; // the meters also copy the recent-master overview
        live.engine->recent.written = 48000 * 60;
        live.setSize (1920, 1080);
        generated = *live.map;
    }

    // A fresh start for one tick: the generated map, an empty history, the autonomy due and a
    // run that rebuilds one cluster started.
    void prepare()
    {
        if (live.job.busy)
            live.job.cancel ({});
        live.studio.map = generated;
        live.studio.undoStack.clear();
        live.studio.selectedId = generated.nodes[generated.nodes.size() / 2].p.id;
        live.studio.nextAutonomy = 0.0;
        Palette palette = generated.palette;
        palette.scope = 0;
        palette.amount = 100;
        live.job.start (palette, generateSelected);
    }
};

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
