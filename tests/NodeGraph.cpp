/*
 * Builds small maps, commits them to an engine and checks how signals travel between nodes:
 * modulation, notes and audio, forwards and round feedback loops. Cables are made with node ids,
 * where 0 is the master, while map.nodes and the engine's own steps count positions from 0, so
 * node 1 is at position 0. Some tests render whole blocks; others fill a node's outgoing notes or
 * ring by hand and call one engine step, which isolates that step from the sound generators.
 */
#include "engine/Engine.h"
#include "engine/Sound.h"
#include "support/EngineTesting.h"
#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::addNode;
using korvel::test::renderBlock;

// Runs with the modulator before and after the pad in the map. The delay must be one piece of 256
// frames in both orders, so that moving a node does not change the timing.
TEST (NodeGraph, ModulationActsExactlyOnePieceLate)
{
    for (const bool modulatorFirst : { true, false })
    {
        LiveMap map;
        const auto addModulator = [&]
        {
            Node& m = addNode (map, 1, kindEnergy);
            m.p.frozen = true;
            m.p.held = 0.8f;
        };
        if (modulatorFirst)
            addModulator();
        addNode (map, 2, kindSynthPad);
        if (! modulatorFirst)
            addModulator();
        ASSERT_TRUE (map.connect (1, 2, portLevel, 0.5f));

        Engine engine;
        engine.playing = true;
        engine.commit (map);
        // The pad's position depends on the order in which the nodes were added, although its id
        // is 2 either way.
        const VoiceState& pad = map.nodes[modulatorFirst ? 1 : 0].sound->voice;

        renderBlock (engine, 256);
        // portSumsShown starts at the timbre port, so a port number has to be reduced by
        // portTimbre to index it. The second piece shows 0.8 held x 0.5 amount = 0.4.
        EXPECT_EQ (pad.portSumsShown[portLevel - portTimbre].load(), 0.0f) << modulatorFirst;
        renderBlock (engine, 256);
        EXPECT_FLOAT_EQ (pad.portSumsShown[portLevel - portTimbre].load(), 0.4f) << modulatorFirst;
    }
}

TEST (NodeGraph, BipolarLfoCentresOnlyPanAndCutoff)
{
    struct Case { bool bipolar; int port; float expected; };
    // A frozen LFO at 0.1 with gain 0.68: centred, it sends 0.1 - 0.34.
    for (const Case& c : { Case { true, portPan, -0.24f }, Case { true, portCutoff, -0.24f },
                           Case { true, portLevel, 0.1f }, Case { false, portPan, 0.1f } })
    {
        LiveMap map;
        Node& lfo = addNode (map, 1, kindSineLfo);
        lfo.p.frozen = true;
        lfo.p.held = 0.1f;
        lfo.p.gain = 0.68f;
        lfo.p.bipolar = c.bipolar;
        addNode (map, 2, kindSynthPad);
        ASSERT_TRUE (map.connect (1, 2, c.port, 1.0f));
        Engine engine;
        engine.playing = true;
        engine.commit (map);
        // Two pieces, because the first one still sees no modulation.
        renderBlock (engine, 512);
        EXPECT_NEAR (map.nodes[1].sound->voice.portSumsShown[c.port - portTimbre].load(), c.expected, 1e-6)
            << c.bipolar << " port " << c.port;
    }
}

// Calls the parameter step directly with hand-made port sums, so no cable or rendering takes part.
// It both returns the modulated copy and moves the voice's activation.
TEST (NodeGraph, ModulatedParamsClampAndActivationSlews)
{
    NodeParams node;
    node.kind = kindStereoDelay;
    node.activity = 0.0f;
    node.tone = 0.9f;
    node.period = 0.2f;
    node.division = 0.6f;
    node.attack = 0.25f;
    VoiceState voice;
    voice.portSums[portActivity] = 0.7f;   // a dry delay stays dry
    voice.portSums[portTimbre] = 0.5f;
    voice.portSums[portSpeed] = 0.3f;      // faster: shorter period and division
    voice.portSums[portScaleDegrees] = 0.2f;
    voice.portSums[portScanPosition] = 0.4f;
    voice.asleep = 0;
    voice.activation = 0.0f;
    NodeParams P = Sound::modulatedParams (voice, node, EnergyArc(), 0.09f);

    // Sums are added and then held to 0..1: tone 0.9 + 0.5 stops at 1, period 0.2 - 0.3 stops at
    // 0, while division 0.6 - 0.3 stays inside the range. An activity of exactly 0 on the delay is
    // the exception and ignores its sum of 0.7.
    EXPECT_EQ (P.activity, 0.0f);
    EXPECT_EQ (P.tone, 1.0f);
    EXPECT_EQ (P.period, 0.0f);
    EXPECT_FLOAT_EQ (P.division, 0.3f);
    EXPECT_FLOAT_EQ (P.offset, 0.7f);    // scale degrees: not a sampler
    // Waking from 0 towards 1 with the attack time 0.25 x 1.6 + 0.05 s.
    EXPECT_FLOAT_EQ (voice.activation.load(), 0.2f);
    // 0.09 s of the 0.45 s attack is a fifth of the way, and the gain follows the activation, so a
    // waking node fades in.
    EXPECT_FLOAT_EQ (P.gain, node.gain * 0.2f);

    // The same sums now read differently: a sampler takes its offset from the scan position, and
    // its activity of 0.5 + 0.7 is held at 1.
    node.kind = kindSampler;
    node.activity = 0.5f;
    voice.asleep = 1; // asleep: the activation is taken at once
    P = Sound::modulatedParams (voice, node, EnergyArc(), 0.09f);
    EXPECT_FLOAT_EQ (P.activity, 1.0f);
    EXPECT_FLOAT_EQ (P.offset, 0.9f);    // scan position
    EXPECT_EQ (voice.activation.load(), 1.0f);
}

namespace
{
// One burst of notes sent over a single cable: how strong the cable is, how many notes go in and
// at which depth, and how many must arrive.
struct DeliveryCase
{
    const char* name;
    float amount;
    int events;
    int depth;
    int delivered;
};

class NoteDelivery : public ::testing::TestWithParam<DeliveryCase> {};
}

TEST_P (NoteDelivery, DropsWeakDeepAndSurplusEvents)
{
    const DeliveryCase& c = GetParam();
    LiveMap map;
    addNode (map, 1, kindChordProgression);
    addNode (map, 2, kindSynthPad);
    ASSERT_TRUE (map.connect (1, 2, portNotes, c.amount));
    Engine engine;
    engine.commit (map);

    // Notes are placed in the source's outgoing slots by hand, and only the receiving node's
    // gather step runs, so the chord generator adds none of its own.
    VoiceSlots& emitted = map.nodes[0].sound->voice.outgoing;
    for (int k = 0; k < c.events; ++k)
        emitted.add ({ 50 + k, 0.5f, 0.25f, 0, c.depth, 0 });
    engine.gatherInputs (1, 256);

    const VoiceSlots& incoming = map.nodes[1].sound->voice.incoming;
    ASSERT_EQ (incoming.count, c.delivered);
    if (c.delivered > 0)
    {
        EXPECT_FLOAT_EQ (incoming.events[0].velocity, 0.5f * c.amount);
        EXPECT_EQ (incoming.events[0].depth, c.depth);
        // Notes are numbered from 50 in order, so the last one delivered shows that the surplus is
        // cut from the end: of 25 notes, 50 to 73 arrive.
        EXPECT_EQ (incoming.events[c.delivered - 1].note, 50 + c.delivered - 1);
    }
}

// The velocity is 0.5 x amount, so 0.01 gives 0.005 and is dropped while 0.013 gives 0.0065 and
// passes. Depth 12 is the last that is still delivered.
INSTANTIATE_TEST_SUITE_P (NodeGraph, NoteDelivery,
    ::testing::Values (DeliveryCase { "TooWeakThroughAThinCable", 0.01f, 1, 0, 0 },
                       DeliveryCase { "JustAboveTheThreshold", 0.013f, 1, 0, 1 },
                       DeliveryCase { "TwentyFifthIsDropped", 1.0f, 25, 0, 24 },
                       DeliveryCase { "DepthTwelveStillGoes", 1.0f, 1, 12, 1 },
                       DeliveryCase { "DepthThirteenStops", 1.0f, 1, 13, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Each refused case breaks one limit only: a depth of 5 already reached, 96 notes already waiting,
// or a returned velocity of 0.5 x 0.02 x 0.56 = 0.0056, which is too weak. Together with the loss
// at every round, these limits make a loop die out.
TEST (NodeGraph, FedBackNotesComeRoundOneSixteenthLaterWeakerAndBounded)
{
    struct Case { float amount; int depth; int queuedBefore; bool queued; };
    for (const Case& c : { Case { 0.5f, 4, 0, true }, Case { 0.5f, 5, 0, false }, Case { 0.5f, 0, 96, false },
                           Case { 0.02f, 0, 0, false } })
    {
        LiveMap map;
        addNode (map, 1, kindArpeggiator);
        addNode (map, 2, kindRandomRest);
        ASSERT_TRUE (map.connect (1, 2, portNotes, 1.0f));
        ASSERT_TRUE (map.connect (2, 1, portNotes, c.amount));
        Engine engine;
        engine.commit (map);
        engine.arc.step = 7;
        VoiceState& first = map.nodes[0].sound->voice;
        // Only the count is set; the waiting entries keep their defaults, as the full queue is
        // recognised by its count.
        first.delayedCount = c.queuedBefore;

        map.nodes[1].sound->voice.outgoing.add ({ 62, 0.5f, 0.3f, 2, c.depth, 1 });
        engine.feedNotesBack (1);

        ASSERT_EQ (first.delayedCount, c.queuedBefore + (c.queued ? 1 : 0)) << c.depth << " " << c.amount;
        // A returned note must wait in the delayed queue. Placed among the incoming notes, it
        // would sound in the same step.
        EXPECT_EQ (first.incoming.count, 0);
        if (! c.queued)
            continue;
        const DelayedEvent& d = first.delayed[0];
        // Step 7 plus one sixteenth. The depth also grows by one here, which plain delivery does
        // not do, so the rounds can be counted.
        EXPECT_EQ (d.due, 8);
        EXPECT_EQ (d.fedBack, 1);
        EXPECT_EQ (d.event.depth, c.depth + 1);
        EXPECT_FLOAT_EQ (d.event.velocity, 0.5f * c.amount * 0.56f);
        EXPECT_EQ (d.event.note, 62);
        EXPECT_EQ (d.event.variant, 2);
    }
}

TEST (NodeGraph, AudioFeedbackFromAnEffectIntoAnEarlierEffectIsA256FrameRing)
{
    // first -> second -> master, and second back into first at 0.5.
    LiveMap map;
    addNode (map, 1, kindVst3Effect);
    addNode (map, 2, kindTapeDrive);
    ASSERT_TRUE (map.connect (1, 2, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (2, 0, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (2, 1, portAudio, 0.5f));
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    ASSERT_EQ (engine.plan.feedback[1].size(), 1u);

    Sound& first = *map.nodes[0].sound;
    Sound& second = *map.nodes[1].sound;
    // The channels differ in sign and size, so a swapped or doubled channel cannot pass the
    // comparison below.
    for (int k = 0; k < 256; ++k)
    {
        second.effectRing[0][k] = (float) (k + 1) / 256.0f;
        second.effectRing[1][k] = -(float) (k + 1) / 512.0f;
    }
    engine.ringIndex = 200;

    // What the ring held 256 frames ago goes into the earlier effect at 0.32 x amount.
    first.output.clear();
    // Reads 100 frames from ring position 200, so it wraps after 56 of them. The factor 0.16 is
    // 0.32 x the cable's 0.5.
    engine.gatherInputs (0, 100);
    for (int i = 0; i < 100; ++i)
    {
        const int k = (200 + i) % 256;
        ASSERT_FLOAT_EQ (first.output.getSample (0, i), second.effectRing[0][k] * 0.16f) << i;
        ASSERT_FLOAT_EQ (first.output.getSample (1, i), second.effectRing[1][k] * 0.16f) << i;
    }

    // After the piece the ring holds this piece's output, limited to -1..1, and the
    // master gets the later effect.
    engine.renderNodes (100, false);
    // (200 + 100) % 256 = 44. The piece overwrites the same positions that its feedback was read
    // from, which is what makes the loop exactly 256 frames long.
    EXPECT_EQ (engine.ringIndex, 44);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
        {
            const float out = second.output.hasBeenCleared() ? 0.0f : second.output.getSample (c, i);
            ASSERT_EQ (second.effectRing[c][(200 + i) % 256], juce::jlimit (-1.0f, 1.0f, out));
            ASSERT_EQ (engine.masterBus.getSample (c, i), out);
        }
}

TEST (NodeGraph, CallAndResponsePartnersDriftApartAndALoneVoiceDriftsBack)
{
    LiveMap map;
    map.dialogue = 1.0f;
    addNode (map, 1, kindSynthPad);
    addNode (map, 2, kindSynthPad);
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    renderBlock (engine, 48000 * 4);
    const float a = map.nodes[0].sound->panDrift, b = map.nodes[1].sound->panDrift;
    EXPECT_GT (std::abs (a), 0.01f);
    // Only the opposite signs are required, not which voice goes to which side.
    EXPECT_LT (a * b, 0.0f); // opposite directions

    LiveMap alone;
    alone.dialogue = 1.0f;
    addNode (alone, 1, kindSynthPad);
    Engine single;
    single.playing = true;
    single.commit (alone);
    alone.nodes[0].sound->panDrift = 0.2f; // after the commit, whose preparation starts it at 0
    renderBlock (single, 48000);
    // One second of 48000 frames with a time constant of 3.5 s leaves 0.2 x e^(-1/3.5), about
    // 0.150.
    EXPECT_NEAR (alone.nodes[0].sound->panDrift, 0.2f * std::exp (-1.0f / 3.5f), 1e-4);
}

TEST (NodeGraph, ANodeWhoseKindChangesIsPreparedForItsNewKindAtCommit)
{
    LiveMap map;
    addNode (map, 1, kindSynthPad);
    map.connect (1, 0, 1, 1.0f);
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    renderBlock (engine, 4096);
    Sound& sound = *map.nodes[0].sound;
    ASSERT_EQ (sound.preparedKind, kindSynthPad);
    // The instrument state has to exist before the change, or finding it gone afterwards would
    // prove nothing.
    ASSERT_NE (sound.binaural, nullptr);

    map.nodes[0].p.kind = kindStereoDelay; // the same Sound, now an effect
    engine.commit (map);
    EXPECT_EQ (sound.preparedKind, kindStereoDelay);
    EXPECT_EQ (sound.binaural, nullptr) << "an effect keeps no instrument state";
    EXPECT_EQ (sound.delay.lines.getNumSamples(), 96000);
    // Renders once more, so that the node also runs as an effect with the state prepared for its
    // new kind.
    renderBlock (engine, 4096);
}
