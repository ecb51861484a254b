#pragma once
#include "visuals/GpuDevice.h"
#include "visuals/FrameRequest.h"
#include <memory>

namespace korvel
{
// Draws one frame order off screen and reads the pixels back: one pass per visible world into a
// half-float frame, the world's ribbons added on top, then the composite (crossfade, vignette,
// tone map, gamma, dither) into an 8-bit target. Lives on the render thread only.
struct GpuRenderer
{
    static constexpr int maxRibbons = 120000;
    static constexpr int worlds = 6;

    std::unique_ptr<GpuDevice> device;
    // The world shader made once per world: a software renderer runs every branch of a shader
    // for every pixel, so one program for all six would cost the sum of the worlds.
    int worldPrograms[worlds] { -1, -1, -1, -1, -1, -1 };
    int ribbonProgram = -1, compositeProgram = -1;
    int frames[2] { -1, -1 }; // world slots: A, and B during a crossfade
    int finalTarget = -1;
    int width = 0, height = 0;

    // Compiles the programs; throws on any failure.
    explicit GpuRenderer (std::unique_ptr<GpuDevice> device);
    // Renders and reads back; throws on any failure.
    void render (const FrameRequest& order, FrameResult& result);
    // Rebuilds the size-dependent targets when the size changed.
    void resize (int width, int height);
};
}
