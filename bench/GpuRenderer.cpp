// Frames of the off-screen renderer on this machine's OpenGL (Mesa's llvmpipe here, 8 threads
// unless LP_NUM_THREADS says otherwise): each world whole, then the strip draw and the read-back.
#include "support/VisualsTesting.h"
#include "visuals/GpuRenderer.h"
#include "visuals/VisualDirector.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <cstdlib>

using namespace korvel;

namespace
{
// One renderer for every benchmark, made once (it compiles the programs). Never destroyed:
// the driver's own exit handlers may already have run when statics go.
GpuRenderer& renderer()
{
    static GpuRenderer* shared = []
    {
        setenv ("LP_NUM_THREADS", "8", 0);
        return new GpuRenderer (makeGlDevice());
    }();
    return *shared;
}

// CPU time of the whole process (the driver's threads included), milliseconds: steadier than
// the wall clock on a shared machine.
double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec * 1e3 + (double) usage.ru_utime.tv_usec * 1e-3
           + (double) usage.ru_stime.tv_sec * 1e3 + (double) usage.ru_stime.tv_usec * 1e-3;
}

// A 16:9 order for the world, with the geometry of a 96-cluster map for worlds 0 and 3.
FrameRequest orderFor (int world, int height)
{
    static const LiveMap map = korvel::test::visualsMap (768, 1536);
    VisualDirector director;
    director.request = korvel::test::visualsOrder (world, height * 16 / 9, height);
    director.updateScene (map, false);
    return director.request;
}
}

static void RenderWorld (benchmark::State& state)
{
    const FrameRequest order = orderFor ((int) state.range (0), (int) state.range (1));
    FrameResult result;
    renderer().render (order, result); // sized and warmed outside the timing
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        renderer().render (order, result);
    state.counters["ribbons"] = (double) order.ribbons.size();
    state.counters["all_threads_cpu_ms"] = (processCpuMs() - cpuBefore) / (double) state.iterations();
}
BENCHMARK (RenderWorld)->ArgNames ({ "world", "height" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 720, 1080 } })
    ->UseRealTime()->Unit (benchmark::kMillisecond);

// World 3's torus strips (about 49000) into a world frame, without the world pass or the read-back.
static void StripDraw (benchmark::State& state)
{
    const FrameRequest order = orderFor (3, (int) state.range (0));
    GpuRenderer& r = renderer();
    FrameResult result;
    r.render (order, result);
    GpuDevice& device = *r.device;
    for (auto _ : state)
    {
        device.setTarget (r.frames[0]);
        device.uploadInstances (order.ribbons.data(), (int) order.ribbons.size());
        device.setAdditiveBlend (true);
        device.draw (r.ribbonProgram, Topology::triangleStrip, 4, (int) order.ribbons.size());
        device.finish();
    }
    device.setAdditiveBlend (false);
    state.counters["ribbons"] = (double) order.ribbons.size();
}
BENCHMARK (StripDraw)->Arg (720)->Arg (1080)->UseRealTime()->Unit (benchmark::kMillisecond);

// Copying a finished 8-bit frame back into memory.
static void ReadBack (benchmark::State& state)
{
    const FrameRequest order = orderFor (2, (int) state.range (0));
    GpuRenderer& r = renderer();
    FrameResult result;
    r.render (order, result);
    for (auto _ : state)
        r.device->readBack (r.finalTarget, r.width, r.height, result.pixels.data());
}
BENCHMARK (ReadBack)->Arg (720)->Arg (1080)->UseRealTime()->Unit (benchmark::kMillisecond);
