#pragma once
#include "visuals/FrameRequest.h"
#include <cstdint>
#include <memory>
#include <string>

namespace korvel
{
// The parameter block every pass reads (64 bytes, the shaders' uniform block "Params").
struct Params
{
    float resolution[2]; // render target width and height, pixels
    float time, level, bass, body, air, width, pan, pulse, seed, energy; // copied from the order
    float scene;         // the world being drawn, 0.0 to 5.0
    float fade;
    float padding0, padding1;
};
static_assert (sizeof (Params) == 64 && offsetof (Params, time) == 8 && offsetof (Params, scene) == 48);

enum class TargetFormat
{
    halfFloat, // RGBA, 16-bit float: a world frame, also read by the composite
    bgra8      // 8-bit, read back as B, G, R, A
};

enum class Topology
{
    triangles,
    triangleStrip
};

// What the renderer needs of a graphics platform: off-screen targets, one parameter block,
// one instance buffer of ribbons, draws without vertex data, additive blending and read-back.
// Created, used and destroyed on one thread. Failures throw std::runtime_error.
struct GpuDevice
{
    virtual ~GpuDevice() = default;

    // A program from GLSL 330 core sources (without the version line); returns its handle.
    virtual int createProgram (const std::string& vertexSource, const std::string& fragmentSource) = 0;
    virtual int createTarget (int width, int height, TargetFormat format) = 0;
    virtual void releaseTarget (int target) = 0;
    // Clears all bindings, then sets the viewport to width x height.
    virtual void resetState (int width, int height) = 0;
    virtual void uploadParams (const Params& params) = 0;
    // Replaces the instance buffer's contents (at most 120000 ribbons).
    virtual void uploadInstances (const Ribbon* ribbons, int count) = 0;
    virtual void setTarget (int target) = 0;
    // The two half-float frames the composite reads; -1 unbinds.
    virtual void setInputs (int left, int right) = 0;
    virtual void setAdditiveBlend (bool on) = 0;
    // Vertices come from the vertex index, instances from the instance index.
    virtual void draw (int program, Topology topology, int vertices, int instances) = 0;
    // Rows top to bottom, width x 4 bytes each with no gap, in B, G, R, A order.
    virtual void readBack (int target, int width, int height, uint8_t* pixels) = 0;
    // Waits until the device has finished every call made so far (for measuring).
    virtual void finish() = 0;
};

// The OpenGL 3.3 core device through EGL without a window (GlDevice.cpp).
std::unique_ptr<GpuDevice> makeGlDevice();
}
