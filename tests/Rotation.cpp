#include "support/OmniStudio.h"
#include "support/SessionTesting.h"
#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::FakePlugin;

namespace
{
// Ten rotation clusters, each with one Omnisphere voice in "Voice rotation" and a generator.
struct RotationTest : ::testing::Test, test::OmniStudio
{
    std::vector<int> voices, generators; // by cluster position 0..9

    RotationTest()
    {
        std::vector<fixture::Patch> patches;
        for (int i = 1; i <= 12; ++i)
            patches.push_back (patch ("Pads", "Voice " + juce::String (i)));
        write ("Ambient Dreams", patches);
    }

    // Clusters 10, 20, .. 100, so that positions and cluster numbers differ.
    void buildRing (bool parked = false)
    {
        for (int i = 0; i < 10; ++i)
        {
            voices.push_back (add (find ("Ambient Dreams", "Voice " + juce::String (i + 1)), 10 * (i + 1),
                                   activityVoiceRotation, parked));
            generators.push_back (addNode (14, 10 * (i + 1), activityVoiceRotation));
        }
        studio.commit ({});
    }

    std::vector<bool> awake() const
    {
        std::vector<bool> flags;
        for (int id : voices)
            flags.push_back (studio.map.findNode (id)->p.rotationAwake);
        return flags;
    }

    bool hosted (int id) { return instanceOf (node (id)) != nullptr; }

    void at (double seconds, bool playing = true)
    {
        studio.engine.publishedSeconds = seconds;
        studio.engine.playing = playing;
    }

    // Lets every voice of the ring fade out, as the engine would publish it.
    void fadeAll()
    {
        for (int id : voices)
            node (id).sound->voice.activation = 0.0f;
    }
};
}

TEST_F (RotationTest, TenClustersWakeSixLoadTwoAndParkTheRest)
{
    buildRing();
    EXPECT_EQ (studio.rotationClusters, (std::vector<int> { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }));
    const std::vector<bool> first { true, true, true, true, true, true, false, false, false, false };
    EXPECT_EQ (awake(), first);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (node (generators[(size_t) i]).p.rotationAwake, first[(size_t) i]) << i;

    // Stopped: parking needs no fade. Positions 8 and 9 go, one per step; 6 and 7 stay loaded.
    at (0.0, false);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_FALSE (hosted (voices[8]));
    EXPECT_TRUE (hosted (voices[9]));
    studio.scheduleOmniInstances (nullptr);
    EXPECT_FALSE (hosted (voices[9]));
    studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (hostedCount(), 8);
    EXPECT_FALSE (node (voices[8]).sound->pluginState.isEmpty());
    EXPECT_EQ (displayName (node (voices[8])), "Voice 9");

    // One advance after 12 seconds of playback: position 0 becomes slot 9, position 6 wakes,
    // and in the same step the newly preloaded position 8 gets its instance back.
    at (12.0);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (studio.rotationCounter, 1);
    EXPECT_EQ (studio.nextRotation, 24.0);
    EXPECT_EQ (studio.rotationSlot (10), 9);
    EXPECT_EQ (awake(), (std::vector<bool> { false, true, true, true, true, true, true, false, false, false }));
    EXPECT_TRUE (hosted (voices[8]));
    EXPECT_EQ (reportedPatch (node (voices[8])), "Voice 9");

    // Position 0 is parked only once its sound has faded.
    studio.scheduleOmniInstances (nullptr);
    EXPECT_TRUE (hosted (voices[0]));
    fadeAll();
    node (voices[0]).sound->voice.activation = 0.0019f;
    studio.scheduleOmniInstances (nullptr);
    EXPECT_FALSE (hosted (voices[0]));
    EXPECT_EQ (hostedCount(), 8);
}

TEST_F (RotationTest, TheWindowStandsStillWhileStopped)
{
    buildRing();
    at (500.0, false);
    for (int step = 0; step < 5; ++step)
        studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (studio.rotationCounter, 0);
    EXPECT_EQ (studio.nextRotation, 12.0);

    at (500.0);
    studio.scheduleOmniInstances (nullptr);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (studio.rotationCounter, 1);
    EXPECT_EQ (studio.nextRotation, 512.0);
}

TEST_F (RotationTest, SoloAndClustersOutsideTheRingStayAwake)
{
    buildRing();
    // A rotation generator in a cluster without a rotation voice.
    const int lone = addNode (14, 500, activityVoiceRotation);
    node (lone).p.rotationAwake = false;
    // A soloed voice at position 8 wakes its whole cluster.
    node (voices[8]).p.solo = true;
    studio.commit ({});
    EXPECT_TRUE (node (lone).p.rotationAwake);
    EXPECT_TRUE (node (voices[8]).p.rotationAwake);
    EXPECT_TRUE (node (generators[8]).p.rotationAwake);
    EXPECT_FALSE (node (voices[9]).p.rotationAwake);

    // A soloed generator wakes only itself: the cluster's solo comes from Omnisphere voices.
    node (voices[8]).p.solo = false;
    node (generators[9]).p.solo = true;
    studio.commit ({});
    EXPECT_FALSE (node (voices[8]).p.rotationAwake);
    EXPECT_TRUE (node (generators[9]).p.rotationAwake);
    EXPECT_FALSE (node (voices[9]).p.rotationAwake);
}

TEST_F (RotationTest, TheEditorsSoundAndUnreadableStatesAreNeverParked)
{
    buildRing();
    at (0.0, false);
    const Sound* editor = node (voices[8]).sound.get();
    instanceOf (node (voices[9]))->rawState = juce::MemoryBlock(); // its state cannot be kept
    for (int step = 0; step < 4; ++step)
        studio.scheduleOmniInstances (editor);
    EXPECT_TRUE (hosted (voices[8]));
    EXPECT_TRUE (hosted (voices[9]));
    EXPECT_EQ (hostedCount(), 10);
}

TEST_F (RotationTest, UnparkingOnePerStepWakesTheGeneratorsWithFreshNotes)
{
    buildRing (true);
    EXPECT_EQ (hostedCount(), 0);
    const auto generatorSound = node (generators[0]).sound;
    const auto preloadedGenerator = node (generators[6]).sound;
    studio.status = "kept";
    at (1.0);
    for (int step = 1; step <= 8; ++step)
    {
        studio.scheduleOmniInstances (nullptr);
        EXPECT_EQ (hostedCount(), step);
    }
    studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (hostedCount(), 8); // slots 8 and 9 stay parked
    EXPECT_EQ (studio.status, "kept");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reportedPatch (node (voices[(size_t) i])), "Voice " + juce::String (i + 1));
    EXPECT_NE (node (generators[0]).sound, generatorSound);       // awake: its notes start afresh
    EXPECT_EQ (node (generators[6]).sound, preloadedGenerator);   // preloaded only
    EXPECT_EQ (studio.engine.map.findNode (voices[7])->sound, node (voices[7]).sound); // committed
}

TEST_F (RotationTest, AFailedUnparkWaitsTwelveSecondsWithoutHoldingOthersUp)
{
    const int missing = add (find ("Ambient Dreams", "Voice 1"), 1, activityAlwaysOn, true);
    node (missing).detail = "Gone";   // no such patch any more
    const int asleep = add (find ("Ambient Dreams", "Voice 2"), 1, activityAsleep, true);
    const int waiting = add (find ("Ambient Dreams", "Voice 3"), 2, activityAlwaysOn, true);
    studio.commit ({});

    at (30.0);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_EQ (studio.status, "Unavailable patch / Voice 1");
    EXPECT_EQ (studio.rotationSchedule[missing], 42.0);
    EXPECT_EQ (hostedCount(), 0);

    studio.scheduleOmniInstances (nullptr);
    EXPECT_TRUE (hosted (waiting));
    at (41.9);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_FALSE (hosted (missing));
    EXPECT_EQ (studio.rotationSchedule[missing], 42.0);

    // Found again at 42: woken, and no longer scheduled.
    node (missing).detail = {};
    at (42.0);
    studio.scheduleOmniInstances (nullptr);
    EXPECT_TRUE (hosted (missing));
    EXPECT_EQ (studio.rotationSchedule.count (missing), 0u);
    for (int step = 0; step < 3; ++step)
        studio.scheduleOmniInstances (nullptr);
    EXPECT_FALSE (hosted (asleep));
}

TEST_F (RotationTest, UnparkRestoresTheSavedStateAndAValidParameter)
{
    struct Case { int param, after; };
    for (const auto& c : { Case { 1, 1 }, Case { 12, -1 }, Case { -1, -1 } })
    {
        studio.map.nodes.clear();
        const int id = add (find ("Ambient Dreams", "Voice 4"), 1, activityAlwaysOn, true);
        // The saved state names another patch than the node's identity: the state wins.
        node (id).sound->pluginState = FakePlugin::hostState (FakePlugin::patchState ("Voice 7"));
        node (id).p.param = c.param;
        node (id).p.setReading ({ 60, -20.0f, -8.0f, 1200.0f });
        ASSERT_TRUE (studio.unparkOmnisphere (node (id))) << studio.status;
        EXPECT_EQ (reportedPatch (node (id)), "Voice 7");
        EXPECT_EQ (displayName (node (id)), "Voice 4");
        EXPECT_EQ (node (id).p.param, c.after) << c.param;
        EXPECT_TRUE (node (id).hasOmniAnalysis());
        EXPECT_TRUE (studio.unparkOmnisphere (node (id))); // sounding already
    }

    // Without a saved state the node's patch comes from the library; so it does when the saved
    // state is one the plug-in host could not read safely.
    const int fromLibrary = add (find ("Ambient Dreams", "Voice 5"), 1, activityAlwaysOn, true);
    ASSERT_TRUE (studio.unparkOmnisphere (node (fromLibrary))) << studio.status;
    EXPECT_EQ (reportedPatch (node (fromLibrary)), "Voice 5");
    const int unreadable = add (find ("Ambient Dreams", "Voice 5"), 1, activityAlwaysOn, true);
    node (unreadable).sound->pluginState = korvel::test::wrappedState ("<VST3PluginState>\xc3");
    ASSERT_TRUE (studio.unparkOmnisphere (node (unreadable))) << studio.status;
    EXPECT_EQ (reportedPatch (node (unreadable)), "Voice 5");

    const int gone = add (find ("Ambient Dreams", "Voice 6"), 1, activityAlwaysOn, true);
    node (gone).bank = "Other Bank";
    const auto parked = node (gone).sound;
    EXPECT_FALSE (studio.unparkOmnisphere (node (gone)));
    EXPECT_EQ (studio.status, "Unavailable patch / Voice 6");
    EXPECT_EQ (node (gone).sound, parked);
    EXPECT_TRUE (studio.unparkOmnisphere (node (addNode (0, 1)))); // no Omnisphere node
}
