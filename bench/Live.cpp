#include "interface/Live.h"
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace korvel;

namespace
{
// A main view without audio on a map the benchmark builds: `clusters` clusters of `perCluster`
// nodes of mixed kinds on a grid, each cluster chained generator -> instrument -> effect ->
// master, then filled with modulation links up to `links`.
struct BenchView
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File empty = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-bench-live");
    std::unique_ptr<Live> live;

    BenchView (int clusters, int perCluster, int links)
    {
        empty.createDirectory();
        ::setenv ("KORVEL_VST3_PATH", empty.getFullPathName().toRawUTF8(), 1);
        ::setenv ("KORVEL_OMNISPHERE_LIBRARY", empty.getFullPathName().toRawUTF8(), 1);
        live = std::make_unique<Live> (false);
        live->setSize (1440, 884);
        auto& studio = live->studio;
        auto& map = studio.map;
        map.nodes.clear();
        map.links.clear();
        static constexpr int kinds[] = { 15, 0, 10, 30, 22, 2, 11, 31, 16, 3, 35, 32 };
        for (int c = 0; c < clusters; ++c)
            for (int i = 0; i < perCluster; ++i)
            {
                Node node = studio.newNode (kinds[i % 12]);
                node.p.group = c + 1;
                node.p.x = (float) (c % 12) * 400.0f + (float) (i % 4) * 60.0f;
                node.p.y = (float) (c / 12) * 400.0f + (float) (i / 4) * 60.0f;
                map.nodes.push_back (node);
            }
        for (int c = 0; c < clusters; ++c)
        {
            const int first = map.nodes[(size_t) (c * perCluster)].p.id;
            map.connect (first, first + 1, portNotes, 0.8f);
            map.connect (first + 1, first + 2, portAudio, 0.67f);
            map.connect (first + 2, 0, portAudio, 0.67f);
        }
        const int n = (int) map.nodes.size();
        for (int i = 0; (int) map.links.size() < links; ++i)
            map.links.push_back ({ map.nodes[(size_t) (i % n)].p.id, map.nodes[(size_t) ((i * 7 + 3) % n)].p.id, portLevel, 0.3f });
        studio.selectedId = map.nodes[1].p.id;
        studio.commit ({});
        studio.undoStack.clear();
        live->showMenu = [] (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>) {};
    }

    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, live.get(), live.get(), now, down, now, 1, true);
    }
};

// Presses on an Area registered at `down` and times one pointer move per iteration, back and
// forth along x up to `reach` units.
void timeDragSteps (benchmark::State& state, BenchView& view, Area area, juce::Point<float> down,
                    juce::ModifierKeys mods, float reach)
{
    auto& live = *view.live;
    live.areas.push_back (area);
    mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    live.mouseDown (view.event (down, down, mods));
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > reach ? 0.0f : x + 5.0f;
        live.mouseDrag (view.event (down + juce::Point<float> (x, 4.0f), down, mods));
    }
}
}

// A node switch through the dispatcher: an undo point of the whole map, the change and the
// commit to the engine, on a map at capacity.
static void LivePerformAtCapacity (benchmark::State& state)
{
    BenchView view (104, 16, maxLinks);
    for (auto _ : state)
        view.live->perform ({ actionMute, {}, 0 });
}
BENCHMARK (LivePerformAtCapacity)->Unit (benchmark::kMillisecond);

// One pointer move of a whole-cluster drag on a 96-cluster map (nodes move; no commit).
static void LiveClusterDragStep (benchmark::State& state)
{
    BenchView view (96, 12, 1500);
    timeDragSteps (state, view, { actionNode, { 490.0f, 390.0f, 20.0f, 20.0f }, view.live->studio.selectedId },
                   { 500.0f, 400.0f }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 300.0f);
}
BENCHMARK (LiveClusterDragStep)->Unit (benchmark::kMicrosecond);

// One pointer move of a value control on the same map: every move commits.
static void LiveValueDragStep (benchmark::State& state)
{
    BenchView view (96, 12, 1500);
    timeDragSteps (state, view, { actionCableAmount, { 100.0f, 800.0f, 208.0f, 12.0f }, 0 }, { 120.0f, 806.0f }, {},
                   180.0f);
}
BENCHMARK (LiveValueDragStep)->Unit (benchmark::kMicrosecond);

// The largest context menu: empty space on a map at capacity (the insert header looks for the
// nearest sound node among all of them).
static void LiveBuildContextMenu (benchmark::State& state)
{
    BenchView view (104, 16, maxLinks);
    for (auto _ : state)
        benchmark::DoNotOptimize (view.live->buildContextMenu (0, { 130.0f, 70.0f }, false));
}
BENCHMARK (LiveBuildContextMenu)->Unit (benchmark::kMicrosecond);

// The largest area menu: a connection menu on a 96-cluster map offers every node's ports.
static void LiveBuildConnectionMenu (benchmark::State& state)
{
    BenchView view (96, 12, 1500);
    MenuTarget target;
    for (auto _ : state)
        benchmark::DoNotOptimize (view.live->buildMenu ({ actionConnect, {}, 0 }, target));
}
BENCHMARK (LiveBuildConnectionMenu)->Unit (benchmark::kMicrosecond);
