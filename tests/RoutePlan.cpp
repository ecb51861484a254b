/*
 * Checks how a LiveMap is compiled into a RoutePlan: the order of the nodes, the links set aside
 * as feedback, the modulation entries and the pairing of instruments. A test builds a small map by
 * hand, compiles it through one helper and compares the plan's lists. Those lists speak in node
 * and link indexes from 0, while connect takes node ids, with 0 for the master, so the node with
 * id 3 appears in the plan as index 2.
 */
#include "engine/RoutePlan.h"
#include "map/document/LiveMap.h"
#include "support/EngineTesting.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace korvel;
using korvel::test::addNode;

namespace
{
RoutePlan compiled (const LiveMap& map)
{
    RoutePlan plan;
    RoutePlan::compile (plan, map);
    return plan;
}

struct PartnerCase
{
    const char* name;
    int instruments;              // live Synth Pads, ids 1..
    std::vector<int> expected;    // partner index per node
};

class PartnerPairing : public ::testing::TestWithParam<PartnerCase> {};
}

TEST_P (PartnerPairing, PairsLiveInstrumentsInOrderAndTheOddOneWithTheFirst)
{
    LiveMap map;
    for (int i = 0; i < GetParam().instruments; ++i)
        addNode (map, i + 1, kindSynthPad);
    EXPECT_EQ (compiled (map).partners, GetParam().expected);
}

// Nodes pair off as 0 with 1 and 2 with 3, and -1 means no partner. A last node left over is given
// node 0, whose own partner stays 1, so the relation is not always mutual: with five nodes index 4
// gets 0 while index 0 keeps 1.
INSTANTIATE_TEST_SUITE_P (RoutePlan, PartnerPairing,
    ::testing::Values (PartnerCase { "one", 1, { -1 } },
                       PartnerCase { "two", 2, { 1, 0 } },
                       PartnerCase { "three", 3, { 1, 0, 0 } },
                       PartnerCase { "four", 4, { 1, 0, 3, 2 } },
                       PartnerCase { "five", 5, { 1, 0, 3, 2, 0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RoutePlan, MutedRhythmAsleepAndRotatedOutInstrumentsGetNoPartner)
{
    LiveMap map;
    addNode (map, 1, kindSynthPad);
    addNode (map, 2, kindSynthPad).p.mute = true;
    addNode (map, 3, kindSubBass).p.rhythmVoice = true; // the commit flags it
    addNode (map, 4, kindSynthPad).p.sleep = activityAsleep;
    Node& rotated = addNode (map, 5, kindSynthPad);
    rotated.p.sleep = activityVoiceRotation;
    rotated.p.rotationAwake = false;
    // Also in voice rotation, but with rotationAwake left at its default, and this one does take
    // part.
    Node& rotating = addNode (map, 6, kindSynthPad);
    rotating.p.sleep = activityVoiceRotation;
    addNode (map, 7, kindChordProgression);

    // Indexes 0 and 5 are the only ones eligible, so they meet across the skipped nodes between
    // them.
    EXPECT_EQ (compiled (map).partners, (std::vector<int> { 5, -1, -1, -1, -1, 0, -1 }));
}

TEST (RoutePlan, CableBackIntoAChainBecomesOneFeedbackEntry)
{
    LiveMap map;
    addNode (map, 1, kindArpeggiator);
    addNode (map, 2, kindRandomRest);
    ASSERT_TRUE (map.connect (1, 2, portNotes, 1.0f));
    // This second link, index 1, closes the loop, so it is the one kept out of the forward lists.
    ASSERT_TRUE (map.connect (2, 1, portNotes, 0.5f));

    const RoutePlan plan = compiled (map);
    EXPECT_EQ (plan.order, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (plan.feedbackLinks, (std::vector<int> { 1 }));
    ASSERT_EQ (plan.forward[0].size(), 1u);
    EXPECT_EQ (plan.forward[0][0].target, 1);
    EXPECT_TRUE (plan.forward[1].empty());
    // Feedback is filed under the node the link leaves, just as forward is.
    ASSERT_EQ (plan.feedback[1].size(), 1u);
    EXPECT_EQ (plan.feedback[1][0].target, 0);
    EXPECT_EQ (plan.feedback[1][0].link, 1);
    EXPECT_FLOAT_EQ (plan.feedback[1][0].amount, 0.5f);
}

TEST (RoutePlan, SelfLinkIsFeedback)
{
    LiveMap map;
    addNode (map, 1, kindStereoDelay);
    ASSERT_TRUE (map.connect (1, 1, portAudio, 0.4f));
    // Id 0 is the master, which has no node index; the plan shows it as -1.
    ASSERT_TRUE (map.connect (1, 0, portAudio, 1.0f));

    const RoutePlan plan = compiled (map);
    EXPECT_EQ (plan.feedbackLinks, (std::vector<int> { 0 }));
    ASSERT_EQ (plan.forward[0].size(), 1u);
    EXPECT_EQ (plan.forward[0][0].target, -1); // the master stays
    EXPECT_EQ (plan.feedback[0].size(), 1u);
}

TEST (RoutePlan, WithoutCablesTheOrderIsTheReverseOfNodeOrder)
{
    LiveMap map;
    for (int id = 1; id <= 5; ++id)
        addNode (map, id, id % 2 == 0 ? kindSynthPad : kindChordProgression);
    const RoutePlan plan = compiled (map);
    EXPECT_EQ (plan.order, (std::vector<int> { 4, 3, 2, 1, 0 }));
    EXPECT_TRUE (plan.feedbackLinks.empty());
}

TEST (RoutePlan, SourcesComeBeforeWhatTheyFeedAndModulationDoesNotOrder)
{
    // Nodes listed against the signal flow: delay <- pad <- chords, an LFO on the chords.
    LiveMap map;
    addNode (map, 1, kindStereoDelay);
    addNode (map, 2, kindSynthPad);
    addNode (map, 3, kindChordProgression);
    addNode (map, 4, kindSineLfo);
    addNode (map, 5, kindTapeDrive);
    ASSERT_TRUE (map.connect (3, 2, portNotes, 1.0f));
    ASSERT_TRUE (map.connect (2, 1, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (1, 5, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (5, 0, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (4, 3, portTimbre, 0.3f));
    ASSERT_TRUE (map.connect (5, 1, portLevel, 0.3f)); // modulation back upstream is no cycle

    const RoutePlan plan = compiled (map);
    const auto position = [&] (int index)
    { return std::find (plan.order.begin(), plan.order.end(), index) - plan.order.begin(); };
    // Indexes are ids less one: chords 2, pad 1, delay 0, drive 4. Only their relative places are
    // checked, so the LFO may stand anywhere.
    EXPECT_LT (position (2), position (1));
    EXPECT_LT (position (1), position (0));
    EXPECT_LT (position (0), position (4));
    EXPECT_TRUE (plan.feedbackLinks.empty());
    ASSERT_EQ (plan.modulation[3].size(), 1u);
    // Filed under the source again: index 3 is the LFO, and its target 2 is the chords.
    EXPECT_EQ (plan.modulation[3][0].target, 2);
    EXPECT_EQ (plan.modulation[3][0].port, (int) portTimbre);
    EXPECT_EQ (plan.modulation[4].size(), 1u);
}
