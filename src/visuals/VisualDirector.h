#pragma once
#include "visuals/Constellation.h"
#include "visuals/FrameRequest.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace korvel
{
struct Engine;
struct LiveMap;

// The six worlds; the index is the world number and the renderer's scene.
extern const juce::StringArray worldNames;
constexpr int worldCount = 6;

// World 0's orbit camera.
struct VisualCamera
{
    float x = 0.0f, y = 0.0f, z = 0.0f; // target
    float yaw = 0.0f, pitch = 0.0f, distance = 1.0f;
};

// The scene state of the visuals (message thread): listens to the master, runs the clock and
// the choice of worlds, and builds each frame's order with its geometry.
struct VisualDirector
{
    juce::AudioBuffer<float> analysis { 2, 4096 };
    FrameRequest request;
    Constellation constellation;
    juce::Random random;
    bool autoAdvance = true;
    int sceneLength = 180;   // seconds
    int motion = 1;          // 0 Slow, 1 Natural, 2 Fast
    double frameTime = 1.0 / 30.0; // smoothed, seconds
    double speed = 1.0;
    double timeInScene = 0.0;  // real seconds since the last world choice
    double sceneTime = 0.0;    // the animation clock
    double crossfadeTime = 0.0, crossfadeLength = 0.0; // length 0: no crossfade
    std::vector<int> playlist; // consumed from the back
    float cameraStage1[3] {}, cameraStage2[3] {};
    float lastCameraTime = 0.0f;
    float smoothedBass = 0.0f, lastTorusTime = 0.0f;

    VisualDirector();

    // Features of the newest master audio into the order; skips the tick when the engine lock is busy.
    void listen (Engine& engine, FrameRequest& order, double dt);
    // Auto-advance, crossfade and the animation clock; returns the scene time, also the order's time.
    double advanceClock (double dt);
    // Rebuilds the order's ribbons for the worlds on screen.
    void updateScene (const LiveMap& map, bool playing);
    // Starts a change of world with a crossfade of `length` seconds.
    void setStyle (int world, double length);
    // Refills the playlist with every world (but the current one when excluded), shuffled.
    void shuffleStyles (bool excludeCurrent);

    // World geometry (WorldGeometry.cpp); the order being built gives time, features and size.
    VisualCamera cameraPath (const LiveMap& map);
    // Control point k of the camera path: an end of a hashed link, as a constellation position.
    Constellation::Point cablePoint (const LiveMap& map, int k) const;
    // World 0: particles, cables with signals and the nodes; expects the constellation laid out.
    void buildSprites (const LiveMap& map);
    // World 3: the deforming torus of lines with its sparks.
    void buildRibbons();
};
}
