/*
 * Tests how the visuals follow the engine's sound and pass from world to world. A test fills the
 * engine's ring of recent frames, and listen turns them into smoothed features in a FrameRequest.
 * Separately, advanceClock drives the scene timer, the crossfade and the animation time, and
 * updateScene builds ribbons for the worlds the request shows. Feature values carry over from tick
 * to tick, so a test of exact values begins with a new director and request.
 */
#include "engine/Engine.h"
#include "support/VisualsTesting.h"
#include "visuals/VisualDirector.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using namespace korvel;

namespace
{
// An engine whose recent-master ring holds `size` frames, `written` in total, filled by `signal`
// (frame index in the ring -> left and right).
void fillRing (Engine& engine, int size, int64_t written, const std::function<std::pair<float, float> (int)>& signal)
{
    // The total written fixes where the newest frame lies, at (written - 1) mod size: for 100000
    // frames in a ring of 8192 that is index 1695.
    engine.recent.ring.setSize (2, size);
    engine.recent.written = written;
    for (int i = 0; i < size; ++i)
    {
        const auto [left, right] = signal (i);
        engine.recent.ring.setSample (0, i, left);
        engine.recent.ring.setSample (1, i, right);
    }
    engine.playing = true;
}

float sine (int i) { return 0.5f * std::sin (0.05f * (float) i); }

// Features after a tick long enough to land on the targets.
FrameRequest targetsOf (Engine& engine)
{
    VisualDirector director;
    FrameRequest order;
    // A tick closes 1 - exp (-dt / time) of the gap to the target. With a million seconds against
    // the times of up to 2 s tested below, the exponential vanishes and the target itself remains.
    director.listen (engine, order, 1.0e6);
    return order;
}
}

TEST (VisualDirector, FeatureTargetsFollowTheMaster)
{
    // A level of -1 is a marker for "loud", checked as above 0.8, while 0 demands exact zeros.
    // Width is 1 when one channel sounds alone and 0 when both are equal; pan gives the side.
    struct Case { const char* name; std::function<std::pair<float, float> (int)> signal; bool playing;
                  float level, width, pan; } cases[] = {
        { "silence while playing", [] (int) { return std::pair { 0.0f, 0.0f }; }, true, 0.0f, 0.0f, 0.0f },
        { "pure left", [] (int i) { return std::pair { sine (i), 0.0f }; }, true, -1.0f, 1.0f, -1.0f },
        { "pure right", [] (int i) { return std::pair { 0.0f, sine (i) }; }, true, -1.0f, 1.0f, 1.0f },
        { "identical channels", [] (int i) { return std::pair { sine (i), sine (i) }; }, true, -1.0f, 0.0f, 0.0f },
        { "stopped", [] (int i) { return std::pair { sine (i), 0.0f }; }, false, 0.0f, 0.0f, 0.0f },
    };
    for (const Case& c : cases)
    {
        Engine engine;
        fillRing (engine, 8192, 100000, c.signal);
        engine.playing = c.playing;
        const FrameRequest order = targetsOf (engine);
        if (c.level == 0.0f)
        {
            for (float feature : { order.level, order.bass, order.body, order.air, order.pulse })
                EXPECT_EQ (feature, 0.0f) << c.name;
        }
        else
        {
            EXPECT_GT (order.level, 0.8f) << c.name;
        }
        EXPECT_NEAR (order.width, c.width, 1e-5f) << c.name;
        EXPECT_NEAR (order.pan, c.pan, 1e-5f) << c.name;
        EXPECT_TRUE (std::isfinite (order.width) && std::isfinite (order.pan)) << c.name;
    }
}

TEST (VisualDirector, OnlyTheNewest4096FramesAreHeard)
{
    // The ring is loud everywhere but the newest 4096 frames, which lie across its wrap or not.
    struct Case { int size; int64_t written; } cases[] = { { 10000, 7000 }, { 10000, 25000 }, { 10000, 4096 } };
    for (const Case& c : cases)
    {
        // With 25000 frames written into a ring of 10000, the newest 4096 start at 20904 mod 10000
        // = 904 and end at 4999.
        const int newestStart = (int) ((c.written - 4096) % c.size);
        Engine engine;
        fillRing (engine, c.size, c.written, [&] (int i)
        {
            // Counts the steps from newestStart round the ring; adding the size keeps the
            // remainder from going negative. With a start of 904, index 900 gives 9996 and is
            // loud.
            const bool newest = (i - newestStart + c.size) % c.size < 4096;
            return newest ? std::pair { 0.0f, 0.0f } : std::pair { 0.7f, -0.7f };
        });
        EXPECT_EQ (targetsOf (engine).level, 0.0f) << c.written;
    }
}

TEST (VisualDirector, FeaturesRiseAndFallWithTheirOwnTimes)
{
    // Pointers to members let one loop check each feature against its own two times in seconds.
    // For level, 0.1 s of sound closes 1 - exp (-0.3125) = 0.27 of the gap, and 0.1 s of silence
    // then leaves exp (-0.064) = 0.94 of that.
    struct Case { const char* name; float FrameRequest::* feature; double rising, falling; } cases[] = {
        { "level", &FrameRequest::level, 0.32, 1.56 }, { "bass", &FrameRequest::bass, 0.17, 0.91 },
        { "body", &FrameRequest::body, 0.26, 1.21 },   { "air", &FrameRequest::air, 0.11, 0.86 },
        { "width", &FrameRequest::width, 1.6, 2.0 },   { "pulse", &FrameRequest::pulse, 0.055, 0.52 },
    };
    Engine loud, quiet;
    juce::Random noise (17);
    // The noise is drawn once, while filling, so targetsOf and the director below hear the same
    // samples.
    fillRing (loud, 8192, 50000, [&] (int i) { return std::pair { sine (i) + 0.3f * noise.nextFloat(), 0.1f * sine (i) }; });
    fillRing (quiet, 8192, 50000, [] (int) { return std::pair { 0.0f, 0.0f }; });
    const FrameRequest targets = targetsOf (loud);
    VisualDirector director;
    FrameRequest order;
    director.listen (loud, order, 0.1);
    const FrameRequest up = order;
    director.listen (quiet, order, 0.1);
    for (const Case& c : cases)
    {
        // With a target near zero the two comparisons below would pass without proving anything.
        ASSERT_GT (targets.*c.feature, 0.01f) << c.name;
        EXPECT_NEAR (up.*c.feature, (1.0 - std::exp (-0.1 / c.rising)) * targets.*c.feature, 1e-6) << c.name;
        EXPECT_NEAR (order.*c.feature, std::exp (-0.1 / c.falling) * up.*c.feature, 1e-6) << c.name;
    }
}

TEST (VisualDirector, AHeldEngineLockLeavesEveryFeatureAsItWas)
{
    Engine engine;
    fillRing (engine, 8192, 50000, [] (int i) { return std::pair { sine (i), 0.0f }; });
    VisualDirector director;
    FrameRequest order;
    director.listen (engine, order, 0.1);
    const FrameRequest before = order;

    std::atomic<bool> held { false }, release { false };
    // A juce lock can be taken again by the thread that holds it, so another thread must hold it
    // for listen to find it taken.
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (engine.lock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    // listen must give up at once when the lock is taken. The holder lets go only after this call
    // returns, so a listen that waited would hang here for good.
    director.listen (engine, order, 0.1);
    release = true;
    holder.join();
    // Compares the bytes from the start of the request to the end of worldB, so a field declared
    // after worldB is not covered.
    EXPECT_EQ (std::memcmp (&before, &order, offsetof (FrameRequest, worldB) + sizeof (int)), 0); // the plain fields
}

TEST (VisualDirector, AutoAdvanceStartsA14SecondCrossfadeAfterTheSceneLength)
{
    for (const int motion : { 0, 1, 2 })
    {
        VisualDirector director;
        director.sceneLength = 120;
        director.motion = motion;
        const int first = director.request.worldA;
        int ticks = 0;
        while (director.crossfadeLength == 0.0 && ticks < 10000)
        {
            director.advanceClock (0.125);
            ++ticks;
        }
        EXPECT_EQ (ticks, 960) << motion; // 120 s of ticks
        EXPECT_EQ (director.crossfadeLength, 14.0);
        EXPECT_NE (director.request.worldB, first);
        const int next = director.request.worldB;
        // The tick that started the crossfade already counts towards it. With these 110 that makes
        // 111 x 0.125 = 13.875 s, and the next tick reaches 14 exactly, because 0.125 adds up
        // without rounding.
        for (int i = 0; i < 110; ++i)
            director.advanceClock (0.125);
        EXPECT_EQ (director.request.worldA, first) << "still fading after 13.875 s";
        EXPECT_GT (director.request.fade, 0.99f);
        director.advanceClock (0.125);
        EXPECT_EQ (director.request.worldA, next);
        EXPECT_EQ (director.crossfadeLength, 0.0);
        EXPECT_EQ (director.request.fade, 0.0f);
    }
}

TEST (VisualDirector, TheNextWorldIsNeverTheCurrentOne)
{
    for (int seed = 1; seed <= 300; ++seed)
    {
        VisualDirector director;
        director.random.setSeed (seed);
        director.request.worldA = director.request.worldB = seed % worldCount;
        director.shuffleStyles (seed % 2 == 0);
        director.sceneLength = 120;
        for (int change = 0; change < 40; ++change) // several playlist refills
        {
            const int current = director.request.worldA;
            // The tick covers both the scene length and the 14 s crossfade, so worldA already
            // holds the new world. Refills are the delicate moment: the last world of one list
            // could open the next.
            director.advanceClock (120.0); // one change, its crossfade done within the tick
            ASSERT_NE (director.request.worldA, current) << "seed " << seed << ", change " << change;
        }
    }
}

TEST (VisualDirector, ALongTickNeverJumpsTheClock)
{
    VisualDirector director;
    director.motion = 2;
    for (int i = 0; i < 400; ++i)
    {
        const double before = director.sceneTime;
        director.advanceClock (0.25);
        // Animation time is capped at 0.065 s per tick before the speed applies, so sceneTime
        // moves by at most 1.76 x 0.065 = 0.1144. The scene timer has no such cap, as the test
        // above needs.
        ASSERT_LE (director.frameTime, 0.065);
        ASSERT_LE (director.sceneTime - before, 1.76 * 0.065);
    }
    EXPECT_NEAR (director.speed, 1.76, 1e-6);
    EXPECT_EQ (director.request.time, (float) director.sceneTime);
}

TEST (VisualDirector, ChangingWorldsMidwayCountsTheWorldFadedTo)
{
    // The fade is eased, not linear: 1.5 / 3.5 = 0.43 becomes 3 x 0.43² - 2 x 0.43³ = 0.39.
    struct Case { double elapsed; int choose; int worldA; double length; } cases[] = {
        { 1.5, 5, 2, 3.5 },  // fade 0.39: still from world 2
        { 2.0, 5, 4, 3.5 },  // fade 0.61, past half-way: world 4 is the current one
        { 2.0, 4, 4, 0.0 },  // choosing the world faded to: no crossfade
    };
    for (const Case& c : cases)
    {
        VisualDirector director;
        director.autoAdvance = false;
        director.request.worldA = director.request.worldB = 2;
        director.setStyle (4, 3.5);
        director.advanceClock (c.elapsed);
        director.setStyle (c.choose, 3.5);
        EXPECT_EQ (director.request.worldA, c.worldA) << c.elapsed << " " << c.choose;
        EXPECT_EQ (director.request.worldB, c.choose);
        EXPECT_EQ (director.crossfadeLength, c.length);
        EXPECT_EQ (director.request.fade, 0.0f);
        EXPECT_EQ (director.timeInScene, 0.0);
    }
}

TEST (VisualDirector, GeometryIsBuiltForTheWorldsOnScreen)
{
    const LiveMap map = korvel::test::visualsMap (20, 30);
    // World 0 needs sprites and world 3 the torus; 1 and 2 need no ribbons. The second world
    // counts once the fade is above 0, so { 3, 0, 0.4 } builds both.
    struct Case { int worldA, worldB; float fade; bool sprites, torus; } cases[] = {
        { 1, 1, 0.0f, false, false }, { 0, 0, 0.0f, true, false }, { 3, 3, 0.0f, false, true },
        { 0, 3, 0.0f, true, false },  // no crossfade runs yet
        { 2, 3, 0.4f, false, true }, { 3, 0, 0.4f, true, true },
    };
    for (const Case& c : cases)
    {
        VisualDirector director;
        director.request.worldA = c.worldA;
        director.request.worldB = c.worldB;
        director.request.fade = c.fade;
        director.request.ribbons.assign (5, Ribbon {}); // last frame's: always cleared
        director.updateScene (map, false);
        bool sprites = false, torus = false;
        for (const Ribbon& ribbon : director.request.ribbons)
            (ribbon.flare[3] == 0.0f ? sprites : torus) = true;
        EXPECT_EQ (sprites, c.sprites) << c.worldA << " -> " << c.worldB;
        EXPECT_EQ (torus, c.torus) << c.worldA << " -> " << c.worldB;
    }
}
