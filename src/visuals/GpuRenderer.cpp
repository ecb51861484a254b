/*
 * Turns one frame order into BGRA pixels through a fixed chain of GPU passes. The constructor
 * compiles the programs once; render first lets resize match the targets to the order, then draws
 * one or two worlds into the half-float frames, merges them into the 8-bit target and copies that
 * out. Handles start at -1, meaning not created yet.
 */
#include "visuals/GpuRenderer.h"
#include "visuals/Shaders.h"
#include <algorithm>
#include <cstring>

namespace korvel
{
namespace
{
// The shared block (parameters, hash, clamps) goes before each stage's own source.
std::string withCommon (const char* source) { return std::string (shaders::common) + source; }

// The first contiguous run of a world's ribbons, at most maxRibbons long.
std::pair<const Ribbon*, int> firstRun (const std::vector<Ribbon>& ribbons, int world)
{
    auto tagged = [world] (const Ribbon& r) { return (int) r.flare[3] == world; };
    // With no match both iterators equal end() and the count is 0. A second run of the same world
    // further back is not drawn, so a world's ribbons must lie together.
    const auto start = std::find_if (ribbons.begin(), ribbons.end(), tagged);
    const auto end = std::find_if_not (start, ribbons.end(), tagged);
    // Pointer arithmetic on data() avoids dereferencing start, which may be end(). The pointer
    // stays valid only while the vector is unchanged.
    return { ribbons.data() + (start - ribbons.begin()),
             (int) std::min<std::ptrdiff_t> (end - start, GpuRenderer::maxRibbons) };
}
}

GpuRenderer::GpuRenderer (std::unique_ptr<GpuDevice> newDevice) : device (std::move (newDevice))
{
    const std::string fullScreen = withCommon (shaders::fullscreen_vert);
    for (int world = 0; world < worlds; ++world)
        worldPrograms[world] = device->createProgram (fullScreen, "#define WORLD " + std::to_string (world) + "\n"
                                                                      + withCommon (shaders::world_frag));
    ribbonProgram = device->createProgram (withCommon (shaders::ribbon_vert), withCommon (shaders::ribbon_frag));
    compositeProgram = device->createProgram (fullScreen, withCommon (shaders::composite_frag));
}

void GpuRenderer::resize (int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    // This clears the bindings before the old targets are released, and it is where the viewport
    // gets its size.
    device->resetState (newWidth, newHeight);
    // The size is recorded before the targets exist, so a renderer whose creation threw must be
    // dropped, as renderVisualFrame does.
    width = newWidth;
    height = newHeight;
    for (int& frame : frames)
    {
        if (frame >= 0)
            device->releaseTarget (frame);
        frame = device->createTarget (width, height, TargetFormat::halfFloat);
    }
    if (finalTarget >= 0)
        device->releaseTarget (finalTarget);
    finalTarget = device->createTarget (width, height, TargetFormat::bgra8);
}

void GpuRenderer::render (const FrameRequest& order, FrameResult& result)
{
    resize (order.frameWidth, order.frameHeight);

    Params params {};
    params.resolution[0] = (float) width;
    params.resolution[1] = (float) height;
    // Copies time through energy in one block. The span in FrameRequest must match the ten floats
    // here in order and size: 40 bytes, from offset 8 up to scene at 48.
    std::memcpy (&params.time, &order.time, offsetof (FrameRequest, energy) + sizeof (float) - offsetof (FrameRequest, time));
    params.fade = order.fade;

    // Slot 1 only while a crossfade runs; otherwise it holds an old (or never drawn) picture.
    const int shown[2] { order.worldA, order.worldB };
    const int passes = order.fade > 0.0f ? 2 : 1;
    for (int slot = 0; slot < passes; ++slot)
    {
        params.scene = (float) shown[slot];
        device->uploadParams (params);
        device->setTarget (frames[slot]);
        device->setAdditiveBlend (false);
        // The clamp protects just the array index; the shader and the ribbon search get the
        // unclamped world.
        device->draw (worldPrograms[std::clamp (shown[slot], 0, worlds - 1)], Topology::triangles, 3, 1);
        if (shown[slot] != 0 && shown[slot] != 3)
            continue;
        const auto [run, count] = firstRun (order.ribbons, shown[slot]);
        if (count == 0)
            continue;
        device->uploadInstances (run, count);
        device->setAdditiveBlend (true);
        device->draw (ribbonProgram, Topology::triangleStrip, 4, count);
    }

    // The parameter block still holds the last world pass: its resolution and fade serve the composite.
    device->setAdditiveBlend (false);
    device->setTarget (finalTarget);
    // Unbound again after the draw, because the next order renders into these same frames.
    device->setInputs (frames[0], frames[1]);
    device->draw (compositeProgram, Topology::triangles, 3, 1);
    device->setInputs (-1, -1);

    result.width = width;
    result.height = height;
    result.pixels.resize ((size_t) width * (size_t) height * 4);
    device->readBack (finalTarget, width, height, result.pixels.data());
}
}
