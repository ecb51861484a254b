#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace korvel
{
// One glowing strip or point sprite, the element of the renderer's instance buffer.
// Screen units: origin at the frame's centre, one unit = the frame height, y up.
struct Ribbon
{
    float ends[4];  // x0, y0, x1, y1; a point sprite has both ends equal
    float tint[4];  // linear r, g, b (unclamped) and the half-width
    float flare[4]; // narrow glow, wide halo, line core, world number (0 or 3)
};
static_assert (sizeof (Ribbon) == 48 && std::is_standard_layout_v<Ribbon>);

// The complete order for one rendered frame. The renderer copies time..energy in one piece
// into its parameter block, so the plain fields keep this order and size.
struct FrameRequest
{
    int frameWidth = 1280, frameHeight = 720; // pixels
    float time = 0.0f;   // animation clock, seconds
    float level = 0.0f;  // smoothed features, 0..1
    float bass = 0.0f;
    float body = 0.0f;
    float air = 0.0f;
    float width = 0.0f;  // stereo width
    float pan = 0.0f;    // -1 left .. 1 right
    float pulse = 0.0f;
    float seed = 0.0f;   // 0..17
    float energy = 0.0f;
    float fade = 0.0f;   // crossfade progress 0..1, 0 when none runs
    int worldA = 0;      // current world 0..5
    int worldB = 0;      // target world, equal to worldA without a crossfade
    std::vector<Ribbon> ribbons; // worlds 0 and 3, each world one contiguous run
};
static_assert (std::is_standard_layout_v<FrameRequest>);
static_assert (offsetof (FrameRequest, time) == 8 && offsetof (FrameRequest, energy) == 44
               && offsetof (FrameRequest, fade) == 48 && offsetof (FrameRequest, worldB) == 56
               && offsetof (FrameRequest, ribbons) >= 60);

// One rendered frame: width x height x 4 bytes in B, G, R, A order, rows top to bottom with no
// gap, or an error text (empty when the frame is good).
struct FrameResult
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::string error;
};
}
