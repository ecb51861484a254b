/*
 * Pins down the rules the node map rests on: which kinds may be linked through which ports, how
 * kinds are grouped, when a node is active, and what a map keeps when it is linked, copied or
 * moved. The routing rules are written a second time, in classOf and expected, and compared with
 * canConnect for each kind and port. They show through again in the port menu, which offers legal
 * links, and in LiveMap::connect, which refuses others.
 */
#include "map/document/LiveMap.h"
#include "map/PortMenu.h"
#include "engine/EnergyArc.h"
#include "engine/NoteEvent.h"
#include "engine/Sound.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;

namespace
{
// An expectation table written from the routing rules as a musician reads them,
// independent of canConnect's code path.
enum Class { instrument, noise, sampler, hostInstrument, effect, hostEffect, lowPass, generator,
             noteFx, noteFxLate, lfo, modulator, master };

// The order of the tests matters: single kinds are picked out before a range would swallow them.
// Further down, -1 and 5 would pass as instruments, 8 and 9 as effects, 13 as a generator and 35
// as a modulator.
Class classOf (int kind)
{
    if (kind == -1) return master;
    if (kind == 5) return noise;
    if (kind == 8) return sampler;
    if (kind == 9) return hostInstrument;
    if (kind <= 7) return instrument;
    if (kind == 13) return hostEffect;
    if (kind == 35) return lowPass;
    if (kind <= 12) return effect;
    if (kind <= 21) return generator;
    if (kind <= 25) return noteFx;
    if (kind <= 29) return noteFxLate;
    if (kind <= 31) return lfo;
    return modulator;
}

// Only ports 0 and 1 look at the source; the others depend on the target alone. The master is
// settled before the switch because it takes nothing but audio, and ports 3 and 5 would otherwise
// accept it. Source 14 into target 5 on port 0 is refused: noise has a class of its own because it
// plays no notes.
bool expected (int source, int target, int port)
{
    const Class s = classOf (source), t = classOf (target);
    const bool sourceMakesAudio = source <= 13 || source == 35;
    const bool sourceMakesNotes = s == generator || s == noteFx || s == noteFxLate;
    const bool playsNotes = t == instrument || t == sampler || t == hostInstrument;
    const bool isEffectLike = t == effect || t == hostEffect || t == lowPass;
    if (port < 0 || port > 16) return false;
    if (t == master) return port == 1 && sourceMakesAudio;
    switch (port)
    {
        case 0: return sourceMakesNotes && (playsNotes || t == noteFx || t == noteFxLate);
        case 1: return sourceMakesAudio && isEffectLike;
        case 2: return t != lowPass;
        case 3: case 5: return true;
        case 4: return t != noteFxLate;
        case 6: return t == hostInstrument || t == hostEffect;
        case 7: return t == generator || t == lfo;
        case 8: return t == generator || t == noteFx || t == noteFxLate;
        case 9: case 10: return t == generator || t == noteFx || t == noteFxLate || playsNotes;
        case 11: return playsNotes || t == noise || isEffectLike;
        case 12: case 13: case 14: case 15: return t == sampler;
        case 16: return playsNotes || t == noise || t == lowPass;
    }
    return false;
}

Node makeNode (int id, int kind)
{
    Node n;
    n.p.id = id;
    n.p.kind = kind;
    n.sound = std::make_shared<Sound>();
    return n;
}
}

TEST (Routing, CanConnectMatchesTheRuleTableForEveryKindAndPort)
{
    // The master can be a target but not a source, so only the target starts at -1. Ports run one
    // step past each end, to -1 and 17, to cover invalid numbers.
    for (int source = 0; source < kindCount; ++source)
        for (int target = -1; target < kindCount; ++target)
            for (int port = -1; port <= 17; ++port)
                ASSERT_EQ (canConnect (source, target, port), expected (source, target, port))
                    << "source " << source << " target " << target << " port " << port;
}

// The kind count is fixed when compiling; a kind added, dropped or moved breaks the build or a row.
static_assert (kindCount == 36 && kindLowPassFilter == kindCount - 1);

TEST (Vocabulary, NodeKindsNameTheirKindAndBoundTheClasses)
{
    struct Case { NodeKind kind; const char* name; bool instrument, effect, generator, noteEffect, modulator; };
    // The last row guards an exception: the low-pass filter has the highest number, after the
    // modulators, yet counts as an effect, so isEffect cannot be a single range.
    const Case cases[] = {
        { kindSynthPad, "Synth Pad", true, false, false, false, false },
        { kindFilteredNoise, "Filtered Noise", true, false, false, false, false },
        { kindVst3Instrument, "VST3 Instrument", true, false, false, false, false },
        { kindStereoDelay, "Stereo Delay", false, true, false, false, false },
        { kindVst3Effect, "VST3 Effect", false, true, false, false, false },
        { kindChordProgression, "Chord Progression", false, false, true, false, false },
        { kindDrumPattern, "Drum Pattern", false, false, true, false, false },
        { kindArpeggiator, "Arpeggiator", false, false, false, true, false },
        { kindInversion, "Inversion", false, false, false, true, false },
        { kindSineLfo, "Sine LFO", false, false, false, false, true },
        { kindThreshold, "Threshold", false, false, false, false, true },
        { kindLowPassFilter, "Low-pass Filter", false, true, false, false, false },
    };
    ASSERT_EQ (kindNames.size(), kindCount);
    for (const auto& c : cases)
    {
        EXPECT_EQ (kindNames[c.kind], c.name);
        EXPECT_EQ (isInstrument (c.kind), c.instrument) << c.name;
        EXPECT_EQ (isEffect (c.kind), c.effect) << c.name;
        EXPECT_EQ (isGenerator (c.kind), c.generator) << c.name;
        EXPECT_EQ (isNoteEffect (c.kind), c.noteEffect) << c.name;
        EXPECT_EQ (isNoteKind (c.kind), c.generator || c.noteEffect) << c.name;
        EXPECT_EQ (isModulator (c.kind), c.modulator) << c.name;
    }
    // One step past each end of the valid kinds. These tests answer false there, whereas
    // nodeCategory still gives both numbers a category.
    for (const int outside : { -1, kindCount })
        EXPECT_FALSE (isSoundKind (outside) || isNoteKind (outside) || isModulator (outside)) << outside;
}

TEST (Routing, NodeCategoryAtTheEnds)
{
    // Each range is checked at both ends, such as 10 and 13 for category 3. Kind 35 returns to 3
    // with the effects, -1 (the master) shares 2 with the instruments, and 36 ends up with 35.
    struct Case { int kind, category; } cases[] = {
        { -1, 2 }, { 0, 2 }, { 9, 2 }, { 10, 3 }, { 13, 3 }, { 14, 0 }, { 21, 0 }, { 22, 1 },
        { 29, 1 }, { 30, 4 }, { 34, 4 }, { 35, 3 }, { 36, 3 },
    };
    for (auto c : cases)
        EXPECT_EQ (nodeCategory (c.kind), c.category) << c.kind;
}

TEST (Routing, SmoothstepAndClamp)
{
    EXPECT_FLOAT_EQ (smoothstep (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (smoothstep (-3.0f), 0.0f);
    EXPECT_FLOAT_EQ (smoothstep (7.0f), 1.0f);
    // 0.25² x (3 - 2 x 0.25) = 0.0625 x 2.5. The input is limited to 0..1 first; unlimited, -3
    // would give 81.
    EXPECT_FLOAT_EQ (smoothstep (0.25f), 0.15625f);
    EXPECT_EQ (clamp01 (-0.1f), 0.0f);
    EXPECT_EQ (clamp01 (1.1f), 1.0f);
    // NaN passes through instead of becoming a bound, as it would with std::fmin and std::fmax.
    EXPECT_TRUE (std::isnan (clamp01 (NAN)));
}

TEST (Activation, PerModeIncludingWakeAndMute)
{
    struct Case { const char* what; int sleep; bool mute; float wake, energy, threshold; double beats; float expected; };
    // Wake is added doubled: always on gives 1 + 2 x -0.25 = 0.5, and high energy below its
    // threshold gives 0 + 2 x 0.3 = 0.6. The energy modes open over 0.06 on each side of the
    // threshold, so at 0.32 high energy is closed at 0.26, half open at 0.32 and fully open at
    // 0.38; low energy runs the other way. In trigger mode wake is compared with the threshold in
    // place of the energy and is not added again.
    const Case cases[] = {
        { "muted trigger", activityExternalTrigger, true, 1.0f, 0.5f, 0.32f, 0, 0.0f },
        { "always on", activityAlwaysOn, false, 0.0f, 0.5f, 0.32f, 0, 1.0f },
        { "always on, wake -0.5", activityAlwaysOn, false, -0.5f, 0.5f, 0.32f, 0, 0.0f },
        { "always on, wake -0.25", activityAlwaysOn, false, -0.25f, 0.5f, 0.32f, 0, 0.5f },
        { "asleep ignores wake", activityAsleep, false, 1.0f, 0.5f, 0.32f, 0, 0.0f },
        { "high energy at threshold", activityHighEnergy, false, 0.0f, 0.32f, 0.32f, 0, 0.5f },
        { "high energy below", activityHighEnergy, false, 0.0f, 0.26f, 0.32f, 0, 0.0f },
        { "high energy above", activityHighEnergy, false, 0.0f, 0.38f, 0.32f, 0, 1.0f },
        { "high energy woken", activityHighEnergy, false, 0.3f, 0.26f, 0.32f, 0, 0.6f },
        { "low energy at threshold", activityLowEnergy, false, 0.0f, 0.32f, 0.32f, 0, 0.5f },
        { "low energy above", activityLowEnergy, false, 0.0f, 0.38f, 0.32f, 0, 0.0f },
        // cycle 0.5 gives a 72-beat period; at beat 18 the sine is at its top.
        { "periodic at top", activityPeriodic, false, 0.0f, 0.5f, 0.32f, 18.0, 1.0f },
        { "periodic at bottom", activityPeriodic, false, 0.0f, 0.5f, 0.32f, 54.0, 0.0f },
        { "trigger at threshold", activityExternalTrigger, false, 0.32f, 0.5f, 0.32f, 0, 0.5f },
        { "trigger closed", activityExternalTrigger, false, 0.0f, 0.5f, 0.32f, 0, 0.0f },
    };
    for (auto& c : cases)
    {
        VoiceState state;
        state.portSums[portWake] = c.wake;
        NodeParams p;
        p.sleep = c.sleep;
        p.mute = c.mute;
        p.threshold = c.threshold;
        EnergyArc arc;
        arc.energy = c.energy;
        arc.beats = c.beats;
        EXPECT_NEAR (activation (state, p, arc), c.expected, 1e-5f) << c.what;
    }
    // Voice rotation needs no table row: with the other inputs at their defaults, rotationAwake
    // alone decides, and it starts as true.
    VoiceState state;
    NodeParams p;
    p.sleep = activityVoiceRotation;
    EnergyArc arc;
    EXPECT_EQ (activation (state, p, arc), 1.0f);
    p.rotationAwake = false;
    EXPECT_EQ (activation (state, p, arc), 0.0f);
}

TEST (PortMenu, OffersLegalPortsAndTicksExistingLinks)
{
    LiveMap map;
    map.nodes = { makeNode (1, 30), makeNode (2, 8), makeNode (3, 0) };
    ASSERT_TRUE (map.connect (1, 2, portLevel, 0.5f));

    std::vector<int> targets, ports;
    PortMenuBuilder builder { map, targets, ports };
    juce::PopupMenu toSampler, toMaster, audioToMaster;
    builder.buildPortMenu (toSampler, 2, map.nodes[0]);
    // Ports 0 and 1 are absent because an LFO makes neither notes nor audio; 6, 7 and 8 because
    // they do not accept a sampler as target.
    EXPECT_EQ (ports, (std::vector<int> { 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16 }));
    EXPECT_EQ (targets, std::vector<int> (12, 2));

    int item = 0;
    for (juce::PopupMenu::MenuItemIterator it (toSampler); it.next();)
    {
        auto& entry = it.getItem();
        // Item ids start at 1, since a juce menu returns 0 when nothing is chosen. The id minus 1
        // is the index into both targets and ports.
        EXPECT_EQ (entry.itemID, item + 1);
        EXPECT_EQ (entry.text, portNames[ports[(size_t) item]]);
        const bool linked = ports[(size_t) item] == portLevel;
        EXPECT_EQ (entry.isTicked, linked);
        // A linked port stays visible but cannot be picked, as connect would refuse the duplicate.
        EXPECT_EQ (entry.isEnabled, ! linked);
        ++item;
    }
    EXPECT_EQ (item, 12);

    // Target 0 is the master. It accepts only audio, so the LFO's menu stays empty and the
    // instrument's gets one item.
    builder.buildPortMenu (toMaster, 0, map.nodes[0]);
    EXPECT_EQ (toMaster.getNumItems(), 0);
    builder.buildPortMenu (audioToMaster, 0, map.nodes[2]);
    ASSERT_EQ (audioToMaster.getNumItems(), 1);
    EXPECT_EQ (ports.back(), portAudio);
    EXPECT_EQ (targets.back(), 0);
}

TEST (LiveMapConnect, RefusesWhatTheRulesAndInvariantsForbid)
{
    LiveMap map;
    map.nodes = { makeNode (1, 0), makeNode (2, 14), makeNode (3, 10) };
    EXPECT_TRUE (map.connect (1, 0, portAudio, 1.0f));
    EXPECT_FALSE (map.connect (1, 0, portAudio, 1.0f)) << "duplicate";
    EXPECT_FALSE (map.connect (2, 0, portAudio, 1.0f)) << "generator to master";
    EXPECT_FALSE (map.connect (9, 1, portLevel, 1.0f)) << "missing source";
    EXPECT_FALSE (map.connect (1, 9, portLevel, 1.0f)) << "missing target";
    EXPECT_FALSE (map.connect (2, 3, portNotes, 1.0f)) << "notes into an effect";
    // After five refusals just the first link is there, so a refused connect adds nothing.
    EXPECT_EQ (map.links.size(), 1u);

    // An amount out of range is limited, not refused. Notes have 0 as their lower bound, so -0.4
    // becomes 0, while timbre keeps -0.4 and pan stops at -1.
    struct Case { int port; float amount, stored; } cases[] = {
        { portLevel, 1.7f, 1.0f }, { portNotes, -0.4f, 0.0f }, { portTimbre, -0.4f, -0.4f }, { portPan, -3.0f, -1.0f },
    };
    for (auto c : cases)
    {
        // The notes port needs a source that makes notes, which is node 2, the generator. The
        // other ports take the effect as source.
        const int from = c.port == portNotes ? 2 : 3;
        ASSERT_TRUE (map.connect (from, 1, c.port, c.amount)) << c.port;
        EXPECT_EQ (map.links.back().amount, c.stored) << c.port;
    }
}

TEST (LiveMapConnect, The6145thLinkFails)
{
    LiveMap map;
    for (int id = 1; id <= 400; ++id)
        map.nodes.push_back (makeNode (id, 30));
    int made = 0;
    // A node may link to itself, so the first link is 1 to 1, found at index 0 below. The limit is
    // reached while from is 16, as 15 x 400 = 6000 is still short of 6144.
    for (int from = 1; from <= 400 && made < maxLinks; ++from)
        for (int to = 1; to <= 400 && made < maxLinks; ++to)
            if (map.connect (from, to, portLevel, 0.5f))
                ++made;
    ASSERT_EQ ((int) map.links.size(), maxLinks);
    // No link leaves node 400 yet, so this is not a duplicate.
    EXPECT_FALSE (map.connect (400, 399, portWake, 0.5f));
    EXPECT_EQ (map.findLink (1, 1, portLevel), 0);
    EXPECT_EQ (map.findLink (1, 1, portWake), -1);
}

TEST (NodeDocument, DisplayNameAndCopySemantics)
{
    Node chords = makeNode (1, 14);
    // The sustain mode changes the name shown for this kind, so displayName is more than a lookup
    // in kindNames.
    chords.p.sustainMode = 2;
    EXPECT_EQ (displayName (chords), "Drone");
    Node host = makeNode (2, 9);
    EXPECT_EQ (displayName (host), "VST3 Instrument");
    host.sound->displayName = "Glass Choir";
    EXPECT_EQ (displayName (host), "Glass Choir");

    NodeParams defaults;
    EXPECT_TRUE (defaults.tracking && defaults.bipolar && defaults.rotationAwake);
    EXPECT_FALSE (defaults.rhythmVoice || defaults.frozen || defaults.sync || defaults.reverse || defaults.autoPick
                  || defaults.pluginModulated || defaults.mono || defaults.mute || defaults.locked || defaults.solo);

    LiveMap map;
    map.nodes = { host };
    LiveMap copy = map;
    // Parameters are copied by value but the sound by pointer: this gain stays in the copy, while
    // a change made inside the sound would show in both maps.
    copy.nodes[0].p.gain = 0.1f;
    EXPECT_FLOAT_EQ (map.nodes[0].p.gain, 0.68f);
    EXPECT_EQ (copy.nodes[0].sound, map.nodes[0].sound);
    EXPECT_EQ (map.nodes[0].sound.use_count(), 3); // host, map, copy

    LiveMap moved = std::move (copy);
    // A vector is empty after its contents are moved out by construction. Declaring a copy
    // constructor or destructor in LiveMap without a move constructor would turn this move into a
    // copy and fail here.
    EXPECT_TRUE (copy.nodes.empty());
    EXPECT_EQ (moved.nodes.size(), 1u);
}

TEST (NodeDocument, PaletteMoods)
{
    // The mask is a set of bits: 31 has the lowest five, 4095 the lowest twelve, and 535 is 512 +
    // 16 + 4 + 2 + 1. One setMood call sets mood, mask and rhythm together.
    struct Case { int mood, mask; bool rhythm; } cases[] = {
        { 0, 31, true }, { 1, 3, false }, { 2, 535, true }, { 3, 2223, true }, { 4, 271, false }, { 5, 4095, true },
    };
    for (auto c : cases)
    {
        Palette palette;
        palette.setMood (c.mood);
        EXPECT_EQ (palette.mood, c.mood);
        EXPECT_EQ (palette.mask, c.mask);
        EXPECT_EQ (palette.rhythm, c.rhythm);
    }
}
