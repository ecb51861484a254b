/*
 * Turns recent master audio and elapsed time into the request that describes the next frame.
 * listen measures loudness, three frequency bands and stereo balance and eases them into the
 * order, advanceClock moves the playlist, the crossfade and the animation time, and updateScene
 * rebuilds the ribbons. updateScene reads the fade and time that advanceClock sets, so it belongs
 * after it in a tick. A change of world runs from worldA to worldB, and the request carries both
 * with the fade between them.
 */
#include "visuals/VisualDirector.h"
#include "engine/Engine.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
const juce::StringArray worldNames { "Signal flight", "Polar night", "Liquid mineral", "Radiolaria", "Dune sea",
                                     "Event horizon" };

VisualDirector::VisualDirector()
{
    constellation.radius = 1.0f;
    // Starts between 4 and 59, never at 0, because cameraPath takes a last time of 0 as its first
    // call.
    sceneTime = 4.0 + 55.0 * random.nextFloat();
    request.seed = 17.0f * random.nextFloat();
    shuffleStyles (true);
}

namespace
{
// Squeezes 0 and up into 0 to 1 without clipping: 1 gives 0.5, 3 gives 0.75.
float soft (double v) { return (float) (v / (v + 1.0)); }

// One step of a feature towards its target, quicker up than down (or as the taus say).
void approach (float& feature, float target, double dt, double tauRising, double tauFalling)
{
    const double tau = target > feature ? tauRising : tauFalling;
    // The exponential makes the result independent of the tick rate; a dt equal to tau covers 63 %
    // of the gap.
    feature += (float) ((1.0 - std::exp (-dt / tau)) * (double) (target - feature));
}
}

void VisualDirector::listen (Engine& engine, FrameRequest& order, double dt)
{
    // Stays 0 while nothing plays, so the sums below are 0 and the audio features sink to rest
    // instead of freezing.
    int count = 0;
    {
        // The visuals never wait for the audio thread: a busy lock skips this tick's features.
        const juce::ScopedTryLock tryLock (engine.lock);
        if (! tryLock.isLocked())
            return;
        const juce::AudioBuffer<float>& ring = engine.recent.ring;
        const int size = ring.getNumSamples();
        if (engine.playing.load() && size > 0 && ring.getNumChannels() >= 2)
        {
            count = (int) std::min<int64_t> ({ engine.recent.written, (int64_t) analysis.getNumSamples(), (int64_t) size });
            // The newest frames may wrap around the ring: with size 10000, written 12000 and count
            // 4096, 2096 frames come from 7904 on and 2000 from the beginning.
            const int start = (int) ((engine.recent.written - count) % size);
            const int first = std::min (size - start, count);
            for (int c = 0; c < 2; ++c)
            {
                analysis.copyFrom (c, 0, ring, c, start, first);
                if (first < count)
                    analysis.copyFrom (c, first, ring, c, 0, count - first);
            }
        }
    }

    const double fs = engine.sampleRate.load();
    const float a1 = (float) (1.0 - std::exp (-1030.4423828125 / fs)); // 164 Hz
    const float a2 = (float) (1.0 - std::exp (-13823.0078125 / fs));   // 2200 Hz
    double sumBass = 0.0, sumBody = 0.0, sumAir = 0.0, sumAll = 0.0, sumSide = 0.0, sumPan = 0.0;
    const float* left = analysis.getReadPointer (0);
    const float* right = analysis.getReadPointer (1);
    for (int c = 0; c < 2; ++c)
    {
        const float* x = c == 0 ? left : right;
        float lo = 0.0f, mid = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            // Two one-pole low-passes split the sample: lo holds the bass, mid - lo the body and x
            // - mid the air.
            lo += (x[i] - lo) * a1;
            mid += (x[i] - mid) * a2;
            sumBass += (double) lo * lo;
            sumBody += (double) (mid - lo) * (mid - lo);
            sumAir += (double) (x[i] - mid) * (x[i] - mid);
            sumAll += (double) x[i] * x[i];
        }
    }
    for (int i = 0; i < count; ++i)
    {
        sumSide += (double) (left[i] - right[i]) * (left[i] - right[i]);
        sumPan += (double) right[i] * right[i] - (double) left[i] * left[i];
    }

    const double n = std::max (2.0 * count, 1.0);
    const float loudness = soft (29.0 * std::sqrt (sumAll / n));
    // Must run before the level moves: the pulse is the jump of loudness over the slower level, so
    // 0.6 over 0.4 aims at 0.56.
    approach (order.pulse, std::clamp ((loudness - order.level) * 2.8f, 0.0f, 1.0f), dt, 0.055, 0.52);
    approach (order.level, loudness, dt, 0.32, 1.56);
    approach (order.bass, soft (48.0 * std::sqrt (sumBass / n)), dt, 0.17, 0.91);
    approach (order.body, soft (52.0 * std::sqrt (sumBody / n)), dt, 0.26, 1.21);
    approach (order.air, soft (255.0 * std::sqrt (sumAir / n)), dt, 0.11, 0.86);
    // Identical channels give 0, opposite ones 2, clamped to 1. The small constant avoids 0 / 0 in
    // silence.
    approach (order.width, std::clamp ((float) (sumSide / (sumAll + 0.0004)), 0.0f, 1.0f), dt, 1.6, 2.0);
    approach (order.pan, (float) (sumPan / (sumAll + 0.0004)), dt, 1.2, 1.2);
    approach (order.energy, engine.publishedEnergy.load(), dt, 2.0, 3.0);
}

double VisualDirector::advanceClock (double dt)
{
    timeInScene += dt;
    if (autoAdvance && timeInScene >= sceneLength && crossfadeLength == 0.0)
    {
        if (playlist.empty())
            shuffleStyles (false);
        setStyle (playlist.back(), 14.0);
        playlist.pop_back();
    }

    if (crossfadeLength > 0.0)
    {
        crossfadeTime += dt;
        const double c = std::clamp (crossfadeTime / crossfadeLength, 0.0, 1.0);
        request.fade = (float) (c * c * (3.0 - 2.0 * c));
        // The new world takes over as worldA in the same step that resets the fade, so the picture
        // does not change here.
        if (crossfadeTime >= crossfadeLength)
        {
            crossfadeLength = 0.0;
            request.fade = 0.0f;
            request.worldA = request.worldB;
        }
    }

    // A long tick (a stall, a dragged window) never jumps the clock.
    const double x = std::min (dt, 0.065);
    const double target = motion == 0 ? 0.42 : (motion == 2 ? 1.76 : 1.0);
    frameTime += (1.0 - std::exp (-x / 0.18)) * (x - frameTime);
    speed += (1.0 - std::exp (-x / 1.2)) * (target - speed);
    sceneTime += speed * frameTime;
    request.time = (float) sceneTime;
    return sceneTime;
}

void VisualDirector::setStyle (int world, double length)
{
    // A change during a crossfade starts from whichever world is more visible, as only two can be
    // shown.
    if (request.fade >= 0.5f)
        request.worldA = request.worldB;
    request.worldB = world;
    crossfadeTime = 0.0;
    crossfadeLength = world == request.worldA ? 0.0 : length;
    request.fade = 0.0f;
    timeInScene = 0.0;
}

void VisualDirector::shuffleStyles (bool excludeCurrent)
{
    playlist.clear();
    for (int world = 0; world < worldCount; ++world)
        if (! excludeCurrent || world != request.worldA)
            playlist.push_back (world);
    for (int i = (int) playlist.size() - 1; i >= 1; --i)
        std::swap (playlist[(size_t) i], playlist[(size_t) random.nextInt (i + 1)]);
    // The back plays next, so this keeps a refilled list from repeating the current world.
    if (! playlist.empty() && playlist.back() == request.worldA)
        std::swap (playlist.back(), playlist.front());
}

void VisualDirector::updateScene (const LiveMap& map, bool playing)
{
    request.ribbons.clear();
    const bool fading = request.fade > 0.0f;
    if (request.worldA == 0 || (fading && request.worldB == 0))
    {
        // The layout comes first because buildSprites reads its points.
        constellation.layout (map, false, playing);
        buildSprites (map);
    }
    if (request.worldA == 3 || (fading && request.worldB == 3))
        buildRibbons();
}
}
