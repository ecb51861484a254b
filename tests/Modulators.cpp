/*
 * Steps single modulators by hand, without an engine or a map, and compares their output with
 * values worked out from the formulas. Each step advances the phase, finds the target for the kind
 * from the input, the arc and the settings, and moves the smoothed level towards it. The worked
 * cases use a step long enough to land on the target, so they test the shaping alone; the later
 * tests use a step of 256 frames at 48 kHz to see the smoothing, or look at the phase and the
 * frozen state.
 */
#include "engine/EnergyArc.h"
#include "engine/Modulator.h"
#include "engine/NoteEvent.h"
#include "map/document/Node.h"
#include "map/document/Vocabulary.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Settings under which the shaping is the identity: depth 1.0 around a centre of 0.5,
// linear curve, no wobble, full gain; attack and release short enough that a one-second
// step reaches the target.
NodeParams neutral (int kind)
{
    // The time constant is attack x 3 + 0.01 s, here 0.76 s. A step of one second is longer than
    // that and the share covered is capped at the whole way, so the output equals the target.
    NodeParams p;
    p.kind = kind;
    p.seed = 1;
    p.activity = 0.5f;
    p.tone = 0.5f;
    p.curve = 0.5f;
    p.variation = 0.0f;
    p.gain = 1.0f;
    p.attack = p.release = 0.25f;
    p.period = 1.0f;   // a 180 s cycle: one second advances the phase by 1/180
    p.phase = 0.0f;
    return p;
}

// Filled by position in the table below, so a field added or moved here shifts the meaning of
// every row.
struct WorkedCase
{
    const char* name;
    int kind;
    float input;      // port-2 sum
    float phase;
    float threshold;
    float activity;
    float curve;
    float variation;
    float gain;
    int seed;
    float energy;     // of the arc
    double seconds;   // of the arc
    float expected;   // worked by hand from the formulas
};

class ModulatorWorkedValues : public ::testing::TestWithParam<WorkedCase> {};

// Starts from a fresh state, with the level and everything else at its default, and puts the input
// straight into the port sum that the engine would otherwise have gathered from cables.
float afterOneSecond (const NodeParams& p, float input, const EnergyArc& arc)
{
    VoiceState state;
    state.portSums[portTimbre] = input;
    Modulator::step (state, p, arc, 1.0f);
    return state.output.load();
}
}

TEST_P (ModulatorWorkedValues, ReachesTheShapedTarget)
{
    const WorkedCase& c = GetParam();
    NodeParams p = neutral (c.kind);
    p.phase = c.phase;
    p.threshold = c.threshold;
    p.activity = c.activity;
    p.curve = c.curve;
    p.variation = c.variation;
    p.gain = c.gain;
    p.seed = c.seed;
    EnergyArc arc;
    arc.energy = c.energy;
    arc.seconds = c.seconds;
    EXPECT_NEAR (afterOneSecond (p, c.input, arc), c.expected, 2.0e-5f);
}

constexpr float step180 = 1.0f / 180.0f; // the phase one second adds at period 1

// The phase is advanced before it is read, so rows that need an exact point start one step early:
// 0.25 - 1/180 becomes 0.25, the sine's peak. Activity 0 still leaves a depth of 0.3, so that peak
// gives 0.5 + 0.5 x 0.3 = 0.65. A curve of 1 gives 0.8^4 = 0.4096. A threshold of 0 fires at input
// 0, so the comparison includes equality. GoogleTest accepts only letters, digits and underscores
// in the names.
INSTANTIATE_TEST_SUITE_P (Modulators, ModulatorWorkedValues,
    ::testing::Values (
        WorkedCase { "SineAtItsPeak", kindSineLfo, 0.0f, 0.25f - step180, 0.32f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 1.0f },
        WorkedCase { "SineInputShiftsIt", kindSineLfo, -0.3f, 0.25f - step180, 0.32f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 0.7f },
        WorkedCase { "ZeroDepthStillSwingsUp", kindSineLfo, 0.0f, 0.25f - step180, 0.32f, 0.0f, 0.5f, 0, 1, 1, 0, 0, 0.65f },
        WorkedCase { "ZeroDepthStillSwingsDown", kindSineLfo, 0.0f, 0.75f - step180, 0.32f, 0.0f, 0.5f, 0, 1, 1, 0, 0, 0.35f },
        WorkedCase { "RandomStartsAtItsFirstTarget", kindRandomLfo, 0.0f, 0.0f, 0.32f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 0.4952078f },
        WorkedCase { "RandomGlidesHalfway", kindRandomLfo, 0.0f, 2.5f - step180, 0.32f, 0.5f, 0.5f, 0, 1, 7, 0, 0, 0.1410765f },
        WorkedCase { "FollowerFollowsItsInput", kindEnvelopeFollower, 0.8f, 0, 0.32f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 0.8f },
        WorkedCase { "EnergyAddsTheArc", kindEnergy, 0.1f, 0, 0.32f, 0.5f, 0.5f, 0, 1, 1, 0.6f, 0, 0.7f },
        WorkedCase { "ThresholdZeroFiresWithoutInput", kindThreshold, 0.0f, 0, 0.0f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 1.0f },
        WorkedCase { "ThresholdBelowIsOff", kindThreshold, 0.4f, 0, 0.5f, 0.5f, 0.5f, 0, 1, 1, 0, 0, 0.0f },
        WorkedCase { "CurveOneIsTheFourthPower", kindEnvelopeFollower, 0.8f, 0, 0.32f, 0.5f, 1.0f, 0, 1, 1, 0, 0, 0.4096f },
        WorkedCase { "CurveZeroIsTheFourthRoot", kindEnvelopeFollower, 0.8f, 0, 0.32f, 0.5f, 0.0f, 0, 1, 1, 0, 0, 0.9457416f },
        WorkedCase { "WobbleFollowsTheSongClock", kindEnvelopeFollower, 0.8f, 0, 0.32f, 0.5f, 0.5f, 1, 1, 1, 0, 10, 0.7655189f },
        WorkedCase { "GainScalesTheTarget", kindEnvelopeFollower, 0.8f, 0, 0.32f, 0.5f, 0.5f, 0, 0.5f, 1, 0, 0, 0.4f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Modulators, FirstPieceRisesTowardsThePeakByTheAttack)
{
    NodeParams p = neutral (kindSineLfo);
    // Starting at the peak keeps the target at about 1.0 during this short piece, so the output is
    // simply the share covered: 0.00533 / 0.76, about 0.007. The share is linear in dt, not
    // exponential.
    p.phase = 0.25f;
    p.period = 0.45f;
    VoiceState state;
    const float dt = 256.0f / 48000.0f;
    Modulator::step (state, p, EnergyArc(), dt);
    // Target 1.0; the attack's time constant is 0.25 x 3 + 0.01 s.
    EXPECT_NEAR (state.output.load(), dt / 0.76f, 1.0e-6f);
    EXPECT_EQ (state.asleep, 0);
}

TEST (Modulators, ZeroAttackCoversHalfAStepInOnePiece)
{
    NodeParams p = neutral (kindEnvelopeFollower);
    // The added 0.01 s remains when the attack is 0, so one piece covers 0.00533 / 0.01, about 53
    // percent, instead of jumping.
    p.attack = 0.0f;
    VoiceState state;
    state.portSums[portTimbre] = 1.0f;
    const float dt = 256.0f / 48000.0f;
    Modulator::step (state, p, EnergyArc(), dt);
    EXPECT_NEAR (state.output.load(), dt / 0.01f, 1.0e-5f);

    // Puts the smoothed level back to the start; a step as long as the time constant then covers
    // the whole way.
    state.modLevel = 0.0f;
    Modulator::step (state, p, EnergyArc(), 0.01f);
    EXPECT_FLOAT_EQ (state.output.load(), 1.0f);
}

TEST (Modulators, PeriodSpansAQuarterSecondToThreeMinutes)
{
    for (const auto& [period, cyclesPerSecond] : { std::pair { 0.0f, 4.0 }, std::pair { 1.0f, 1.0 / 180.0 } })
    {
        NodeParams p = neutral (kindSineLfo);
        p.period = period;
        VoiceState state;
        Modulator::step (state, p, EnergyArc(), 1.0f);
        // The phase is not wrapped at 1: four cycles in a second read as 4.0. The random LFO case
        // above that starts near 2.5 relies on whole cycles being kept.
        EXPECT_NEAR (state.modPhase, cyclesPerSecond, 1.0e-12) << "period " << period;
    }
}

TEST (Modulators, FrozenHoldsExactlyAndSilencesWhenMutedOrAsleep)
{
    struct Case { bool mute; int sleep; float expected; };
    for (const Case& c : { Case { false, activityAlwaysOn, 0.37f }, Case { true, activityAlwaysOn, 0.0f },
                           Case { false, activityAsleep, 0.0f } })
    {
        NodeParams p = neutral (kindRandomLfo);
        p.frozen = true;
        p.held = 0.37f;
        p.mute = c.mute;
        p.sleep = c.sleep;
        VoiceState state;
        // A level far from the held value: if the frozen path went through the smoothing, the
        // output would lie between 0.9 and the expected value.
        state.modLevel = 0.9f;
        Modulator::step (state, p, EnergyArc(), 256.0f / 48000.0f);
        EXPECT_EQ (state.output.load(), c.expected);
        EXPECT_EQ (state.modPhase, 0.0); // the cycle stands still
        // Even with the activation set to asleep the flag stays 0; a modulator shows its sleep by
        // an output of 0.
        EXPECT_EQ (state.asleep, 0);
    }
}
