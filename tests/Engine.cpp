/*
 * Checks how the engine divides time into pieces, shapes its output, takes over a changed map and
 * renders without allocating. Most tests fill a LiveMap, hand it over with commit and then read
 * the engine's state directly, or render a few blocks first. Nodes hold their Sound by shared
 * pointer, so a copied map and the engine refer to the same running sounds, and a swap means
 * putting a new Sound into a node and committing again. Whether the engine is playing at that
 * commit decides if the old sound is crossfaded or simply dropped. Probes that fire on destruction
 * show where old sounds are freed.
 */
#include "engine/Engine.h"
#include "engine/Sampler.h"
#include "engine/Sound.h"
#include "support/AllocationCounter.h"
#include "support/EngineTesting.h"
#include "support/FakePlugin.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <thread>

using namespace korvel;
using korvel::test::addNode;
using korvel::test::renderBlock;

namespace
{
// True when another thread could take the lock now (the lock is re-entrant, so the
// holding thread itself cannot tell).
bool lockIsFree (juce::CriticalSection& lock)
{
    bool free = false;
    std::thread other ([&] {
        free = lock.tryEnter();
        if (free)
            lock.exit();
    });
    // The join must come before the read of free, which the other thread writes through a
    // reference.
    other.join();
    return free;
}

// Records whether something was destroyed and whether the engine lock was held then.
struct DestructionProbe
{
    // Must be set before the probed object dies, because record() uses it unchecked.
    juce::CriticalSection* lock = nullptr;
    bool destroyed = false;
    bool lockWasFree = false;

    void record()
    {
        destroyed = true;
        // This runs on the destroying thread, so a false result means that thread, or another,
        // still held the lock during destruction.
        lockWasFree = lockIsFree (*lock);
    }
};

// A hosted instance that tells its probe when it goes.
struct ProbePlugin : korvel::test::FakePlugin
{
    DestructionProbe* probe = nullptr;

    ~ProbePlugin() override
    {
        if (probe != nullptr)
            probe->record();
    }
};

// The probe is kept as a raw pointer and must outlive the last owner of the returned sound. It is
// set while the plug-in still has its own type, before the move into the sound.
std::shared_ptr<Sound> hostedSound (DestructionProbe* probe = nullptr)
{
    auto sound = std::make_shared<Sound>();
    auto plugin = std::make_unique<ProbePlugin>();
    plugin->probe = probe;
    sound->plugin = std::move (plugin);
    return sound;
}

Node& addPatchNode (LiveMap& map, int id)
{
    // The sound that addNode supplies is replaced by one with a hosted instance. The bank name
    // lets a later check see that the crossfade node carries more of the old node than its sound.
    Node& node = addNode (map, id, kindVst3Instrument);
    node.bank = "Factory";
    node.sound = hostedSound();
    return node;
}

// A playing engine in which node 1's patch has just been swapped: its crossfade runs.
// Node 2 is a Synth Pad.
struct RunningCrossfade
{
    Engine engine;
    LiveMap map;

    RunningCrossfade()
    {
        // Must be set before the second commit, since a swap in a stopped engine starts no
        // crossfade.
        engine.playing = true;
        addPatchNode (map, 1);
        addNode (map, 2, kindSynthPad);
        engine.commit (map);
        // The new pointer under an unchanged node id is what makes this a swap; the engine's own
        // map still holds the old sound until the commit below.
        map.nodes[0].sound = hostedSound();
        engine.commit (map);
    }
};
}

//==============================================================================
// Pieces and the clock

namespace
{
struct PieceCase
{
    const char* name;
    int bpm;
    double rate;
    // May be fractional, so that a start can lie a tiny part of a frame before a boundary.
    double startFrames;  // song position in frames at this tempo and rate
    int framesLeft;
    int expected;
    int64_t expectedStep;
};

class PieceLength : public ::testing::TestWithParam<PieceCase> {};
}

// A remainder is rounded up to whole frames: at 165 BPM and 96 kHz a sixteenth is 8727.27 frames,
// so from 8727 the piece is 1 frame. Being 0.0024 frames short of a boundary also gives 1 frame in
// the old step, while 0.000015 frames short counts as having arrived and gives a full 256 in step
// 1.
TEST_P (PieceLength, EndsOnTheNextSixteenthOrAt256OrAtTheBlockEnd)
{
    const PieceCase& c = GetParam();
    EnergyArc arc;
    // Converts frames to beats: 5900 / 48000 * 120 / 60 = 0.24583, which is 100 frames short of
    // the sixteenth at 0.25.
    arc.beats = c.startFrames / c.rate * c.bpm / 60.0;
    EXPECT_EQ (Engine::pieceLength (arc, c.bpm, c.rate, c.framesLeft), c.expected);
    // Besides returning the length, pieceLength stores the step in which the piece starts.
    EXPECT_EQ (arc.step, c.expectedStep);
}

// At 120 BPM and 48 kHz a sixteenth is 6000 frames.
INSTANTIATE_TEST_SUITE_P (Engine, PieceLength,
    ::testing::Values (
        PieceCase { "OnASixteenth", 120, 48000, 0, 512, 256, 0 },
        PieceCase { "HundredFramesBeforeABoundary", 120, 48000, 5900, 512, 100, 0 },
        PieceCase { "BlockEndComesFirst", 120, 48000, 5900, 60, 60, 0 },
        PieceCase { "JustBelowABoundaryCountsAsIt", 120, 48000, 6000 - 6000 * 0.25e-8, 512, 256, 1 },
        PieceCase { "ATinyRemainderIsOneFrameNotZero", 120, 48000, 6000 - 6000 * 4e-7, 512, 1, 0 },
        PieceCase { "SlowTempoLowRate", 45, 44100, 14690, 512, 10, 0 },
        PieceCase { "FastTempoHighRate", 165, 96000, 8727, 512, 1, 0 },
        PieceCase { "SingleFrameBlock", 88, 48000, 0, 1, 1, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Engine, RenderAdvancesTheClockAcrossASixteenth)
{
    Engine engine;
    engine.map.bpm = 120;
    engine.playing = true;
    engine.arc.beats = 5900.0 / 24000.0; // 100 frames before the second sixteenth
    renderBlock (engine, 512);            // pieces of 100, 256 and 156

    // A beat is 24000 frames here, so 5900 + 512 gives 6412. The seconds count from 0 because only
    // the beats were preset.
    EXPECT_NEAR (engine.arc.beats, 6412.0 / 24000.0, 1e-12);
    EXPECT_NEAR (engine.arc.seconds, 512.0 / 48000.0, 1e-12);
    // The pieces that start at frame 6000 and later lie in step 1.
    EXPECT_EQ (engine.lastStep, 1);
    EXPECT_NEAR (engine.publishedSeconds.load(), engine.arc.seconds, 1e-12);
    EXPECT_NEAR (engine.publishedBeats.load(), engine.arc.beats, 1e-12);
}

TEST (Engine, PausedSilenceFreezesTheClock)
{
    Engine engine;
    engine.arc.seconds = 3.0;
    engine.arc.beats = 4.4;
    engine.peaks[0] = 0.5f;
    // Three channels show that outputs beyond the stereo pair are cleared too, and the fill of 0.7
    // would expose a channel left unwritten.
    juce::AudioBuffer<float> block (3, 300);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.7f, 300);

    engine.render (block.getArrayOfWritePointers(), 3, 300);

    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (block.getMagnitude (c, 0, 300), 0.0f);
    EXPECT_EQ (engine.peaks[0].load(), 0.0f);
    EXPECT_EQ (engine.arc.seconds, 3.0);
    EXPECT_EQ (engine.arc.beats, 4.4);

    // Still fading out after a stop, the clock runs on.
    engine.fade = 0.5f;
    engine.render (block.getArrayOfWritePointers(), 3, 300);
    EXPECT_NEAR (engine.arc.seconds, 3.0 + 300.0 / 48000.0, 1e-12);
}

//==============================================================================
// The master chain

namespace
{
// An engine fed straight into its master chain, piece by piece.
struct ChainRun
{
    Engine engine;
    std::vector<float> out[2];

    explicit ChainRun (bool bassLock = false)
    {
        engine.playing = true;
        engine.map.bassLock = bassLock;
        // Starting at the full level for this volume keeps a fade-in from shaping the first
        // samples.
        engine.fade = engine.map.volume * 1.14f;
    }

    // Feeds signal(frame) -> {left, right} through the chain from frame `from` on.
    void run (const std::function<std::pair<float, float> (int)>& signal, int from, int frames)
    {
        // Growing the vectors keeps earlier output, so a second run can continue where the first
        // one ended.
        for (auto& channel : out)
            channel.resize ((size_t) (from + frames));
        for (int done = 0; done < frames;)
        {
            // Pieces are kept to 256 frames, the same upper limit that pieceLength applies.
            const int n = std::min (256, frames - done);
            for (int i = 0; i < n; ++i)
            {
                // The signal gets the absolute frame, so a tone keeps its phase across pieces and
                // across runs.
                const auto [l, r] = signal (from + done + i);
                engine.masterBus.setSample (0, i, l);
                engine.masterBus.setSample (1, i, r);
            }
            float* outputs[2] { out[0].data(), out[1].data() };
            // Input is read from the start of the master bus, but output goes to offset from +
            // done in the full-length vectors.
            engine.masterChain (outputs, 2, from + done, n);
            done += n;
        }
    }

    // Measures from the given frame to the end, so callers can leave out the time in which filters
    // settle. The start must lie before the end of the output, or the division is by zero.
    float rms (int channel, int from) const
    {
        double sum = 0.0;
        for (size_t i = (size_t) from; i < out[channel].size(); ++i)
            sum += (double) out[channel][i] * out[channel][i];
        return (float) std::sqrt (sum / (double) (out[channel].size() - (size_t) from));
    }
};

float sine (double hz, int frame, float amplitude)
{
    return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * frame / 48000.0);
}
}

TEST (MasterChain, OutputNeverExceedsTheClipLevel)
{
    ChainRun chain;
    chain.engine.map.volume = 1.0f;
    // The constructor set the fade from the default volume, so it has to be raised along with the
    // volume.
    chain.engine.fade = 1.14f;
    // The right side hits -3.0e38, close to the largest float of about 3.4e38, so sums inside the
    // chain can overflow to infinity and must still come out within the limit.
    chain.run ([] (int f) { return std::pair { sine (3000, f, 1.0e6f), f % 7 == 0 ? -3.0e38f : 40.0f }; }, 0, 4800);
    for (const auto& channel : chain.out)
        for (float v : channel)
            ASSERT_LE (std::abs (v), 0.89f);
    EXPECT_LE (chain.engine.peaks[0].load(), 0.89f);
    // Silence would pass the upper limit as well; this shows that the signal really reaches it.
    EXPECT_GT (chain.engine.peaks[0].load(), 0.8f);
}

TEST (MasterChain, NonFiniteSamplesGiveZeroAndDoNotPoisonTheFilters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ChainRun chain;
    // The other input samples are zero, so an exact zero everywhere proves that neither bad sample
    // left a trace in a filter.
    chain.run ([&] (int f) { return std::pair { f == 5 ? nan : 0.0f, f == 6 ? inf : 0.0f }; }, 0, 256);
    for (const auto& channel : chain.out)
        for (float v : channel)
            ASSERT_EQ (v, 0.0f);

    // A NaN on one side must not leave the side-signal state unusable either.
    chain.run ([&] (int f) { return std::pair { f == 300 ? nan : sine (440, f, 0.3f), sine (440, f, 0.3f) }; },
               256, 4800);
    for (const auto& channel : chain.out)
        for (float v : channel)
            ASSERT_TRUE (std::isfinite (v));
    // Finite output could still be silence. The NaN falls at frame 300, so from frame 2400 on both
    // sides must carry the tone again.
    EXPECT_GT (chain.rms (0, 2400), 0.05f);
    EXPECT_GT (chain.rms (1, 2400), 0.05f);
}

TEST (MasterChain, ToneFrequencyFollowsMasterTone)
{
    // In the lower half each quarter multiplies the frequency by four (781.25, 3125, 12500), while
    // the upper half adds only a factor of 1.5, so points on both sides of the middle are needed.
    for (const auto& [tone, hz] : { std::pair { 0.0f, 781.25f }, std::pair { 0.5f, 12500.0f },
                                    std::pair { 1.0f, 18750.0f }, std::pair { 0.25f, 3125.0f } })
    {
        EXPECT_FLOAT_EQ (Engine::masterToneHz (tone), hz);
        Engine engine;
        engine.map.masterTone = tone;
        float* none[2] {};
        // With zero channels the null outputs are not written; one frame is enough to set the
        // coefficient. For 781.25 Hz it is 1 - exp(-0.1023), about 0.097.
        engine.masterChain (none, 0, 0, 1);
        // The first piece takes the target at once instead of sliding up from 0.
        EXPECT_NEAR (engine.toneCoefficient, 1.0 - std::exp (-juce::MathConstants<double>::twoPi * hz / 48000.0),
                     1e-6);
    }
}

TEST (MasterChain, BassLockFoldsALeftOnlyLowToneToBothSides)
{
    for (const bool locked : { true, false })
    {
        ChainRun chain (locked);
        chain.run ([] (int f) { return std::pair { sine (50, f, 0.3f), 0.0f }; }, 0, 48000);
        // The first half second is left out so that the filters have settled.
        const float left = chain.rms (0, 24000), right = chain.rms (1, 24000);
        // Keeps the ratios below meaningful, as a nearly silent left side would make them
        // arbitrary.
        ASSERT_GT (left, 0.05f);
        if (locked)
            EXPECT_GT (right / left, 0.6f);
        else
            EXPECT_LT (right / left, 0.01f);
    }
}

TEST (MasterChain, AfterACommitTheOutputContinuesAndTheJumpDecays)
{
    // A 200 Hz tone flips sign at a peak (frame 4860), as a new map can make it jump.
    const auto tone = [] (int f) { const float v = sine (200, f, 0.3f); return std::pair { v, v }; };
    // A period is 240 frames, so frame 4860 is 20.25 periods in, where the sine is at its peak.
    // The flip there makes the input jump by 0.6, the largest step this tone can give.
    const auto flipped = [] (int f) { const float v = -sine (200, f, 0.3f); return std::pair { v, v }; };
    for (const bool committed : { false, true })
    {
        ChainRun chain;
        chain.run (tone, 0, 4860);
        // Stands in for a real commit, which raises the same flag; the next piece then measures
        // the jump and hides it behind a decaying offset.
        chain.engine.commitPending = committed;
        chain.run (flipped, 4860, 256);
        const float jump = std::abs (chain.out[0][4860] - chain.out[0][4859]);
        if (! committed)
        {
            // The control case: without the flag the jump passes through, so the small jump below
            // is due to the declick.
            EXPECT_GT (jump, 0.3f);
            continue;
        }
        EXPECT_LT (jump, 0.02f);
        // The first piece uses up the flag, so later pieces only let the offset decay and do not
        // measure a new jump.
        EXPECT_FALSE (chain.engine.commitPending);
        const float offset = chain.engine.declickOffsets[0];
        ASSERT_GT (std::abs (offset), 0.01f); // what is left of the jump after one piece
        chain.run (flipped, 5116, 256);
        // The offset shrinks by 0.988 a frame, which leaves about 4.5 percent after 256 frames.
        EXPECT_NEAR (chain.engine.declickOffsets[0] / offset, std::pow (0.988, 256), 1e-4);
    }
}

//==============================================================================
// The energy arc

namespace
{
struct ArcCase
{
    const char* name;
    double phase;
    int seed;
    // In the rows with seed 8345 energy is arc plus 0.0575, as in 0.41607 and 0.47357. The dense
    // map adds far more, so its peak is held at 1.
    float motion, density;
    int section;
    float arc, energy; // worked by hand, jitter hashes included
};

class EnergyArcSections : public ::testing::TestWithParam<ArcCase> {};
}

TEST_P (EnergyArcSections, MatchesTheHandComputedCurve)
{
    const ArcCase& c = GetParam();
    LiveMap map;
    map.seed = c.seed;
    map.motion = c.motion;
    map.density = c.density;
    EnergyArc arc;
    // The phase is set directly, so update can be checked at one point without rendering up to it.
    arc.phase = c.phase;
    arc.update (map);
    EXPECT_EQ (arc.section, c.section);
    EXPECT_NEAR (arc.arc, c.arc, 2e-6);
    EXPECT_NEAR (arc.energy, c.energy, 2e-6);
}

// Phase 410 is in section 0 again, so a new cycle has begun by then, and 700 lies in the last
// section of a later one. The far phase checks that the result stays exact to 2e-6 deep into a
// song.
INSTANTIATE_TEST_SUITE_P (Engine, EnergyArcSections,
    ::testing::Values (
        ArcCase { "StartIsIntroAtBaseLevel", 0, 8345, 0.62f, 0.59f, 0, 0.41607053f, 0.47357053f },
        ArcCase { "Build", 50, 8345, 0.62f, 0.59f, 1, 0.58237568f, 0.63987568f },
        ArcCase { "PeakAt130", 130, 8345, 0.62f, 0.59f, 2, 0.93656065f, 0.99406065f },
        ArcCase { "JitterPullsReleaseBefore185", 183, 8345, 0.62f, 0.59f, 3, 0.80073287f, 0.85823287f },
        ArcCase { "Rest", 250, 8345, 0.62f, 0.59f, 4, 0.18935430f, 0.24685430f },
        ArcCase { "NextCycleHasOtherBounds", 410, 8345, 0.62f, 0.59f, 0, 0.50279031f, 0.56029031f },
        ArcCase { "Return", 700, 8345, 0.62f, 0.59f, 5, 0.35384479f, 0.41134479f },
        ArcCase { "FarIntoTheSong", 100000.5, 8345, 0.62f, 0.59f, 4, 0.24515358f, 0.30265358f },
        ArcCase { "DenseMapClampsEnergy", 130, 17, 0.2f, 0.9f, 2, 0.93559573f, 1.0f },
        ArcCase { "OtherSeed", 0, 17, 0.2f, 0.9f, 0, 0.33673711f, 0.83190753f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Commit: what each node keeps

namespace
{
// Each outcome includes the one before it. resetOnly raises just resetPending; musicalReset also
// puts the voice to sleep, drops delayed notes and closes the gate; freshStart also has levels,
// held notes and effect memory at zero.
enum Outcome { untouched, resetOnly, musicalReset, freshStart };

struct ResetCase
{
    const char* name;
    // May be empty. It runs before the first commit, so what it sets is not seen as a change.
    std::function<void (LiveMap&)> before; // applied to both maps
    std::function<void (LiveMap&)> change; // applied to the new map only
    int node;                              // 0 the Synth Pad, 1 the Sampler
    Outcome outcome;
};

class CommitDecisions : public ::testing::TestWithParam<ResetCase> {};

// Gives each checked field a value that a reset would not leave, so kept and cleared state can be
// told apart. resetPending and asleep go to 0 because a commit sets them to 1 on a new sound.
void dirty (Sound& sound)
{
    sound.resetPending = 0;
    sound.voice.asleep = 0;
    sound.voice.delayedCount = 3;
    sound.gainLevel = 0.7f;
    sound.voices[0].gate = 1.0f;
    sound.effectRing[1][5] = 0.5f;
    sound.hosted.heldNotes.count = 2;
    sound.bankCrossfade = 10;
}
}

TEST_P (CommitDecisions, KeepOrResetTheRunningSound)
{
    const ResetCase& c = GetParam();
    LiveMap first;
    addNode (first, 1, kindSynthPad);
    addNode (first, 2, kindSampler);
    if (c.before)
        c.before (first);

    Engine engine;
    engine.commit (first);
    // Has to follow the first commit, which resets these new sounds itself.
    for (auto& node : first.nodes)
        dirty (*node.sound);

    // The copy shares the Sound objects, so the second commit meets the state just written, unless
    // the change puts in a new sound.
    LiveMap next = first;
    c.change (next);
    engine.commit (next);

    const Sound& s = *next.nodes[(size_t) c.node].sound;
    EXPECT_EQ (engine.map.nodes[(size_t) c.node].sound.get(), &s);
    // Raised even when no sound is reset, since a mere gain change can make the output jump too.
    EXPECT_TRUE (engine.commitPending);
    const bool reset = c.outcome != untouched;
    const bool musical = c.outcome == musicalReset || c.outcome == freshStart;
    const bool fresh = c.outcome == freshStart;
    EXPECT_EQ (s.resetPending, reset ? 1 : 0);
    EXPECT_EQ (s.voice.asleep, musical ? 1 : 0);
    EXPECT_EQ (s.voice.delayedCount, musical ? 0 : 3);
    if (! fresh)
    {
        // A musical change silences old notes but keeps the gain level and the effect memory, so
        // tails ring on and the node does not fade in again.
        EXPECT_EQ (s.voices[0].gate, musical ? 0.0f : 1.0f);
        EXPECT_EQ (s.gainLevel, 0.7f);
        EXPECT_EQ (s.hosted.heldNotes.count, 2);
        EXPECT_EQ (s.effectRing[1][5], 0.5f);
    }
    else
    {
        EXPECT_EQ (s.gainLevel, 0.0f);
        EXPECT_EQ (s.hosted.heldNotes.count, 0);
        EXPECT_EQ (s.effectRing[1][5], 0.0f);
        EXPECT_EQ (s.bankCrossfade, 0);
    }
}

// The bass lock counts as a musical change only if it alters something: at global octave 0 the pad
// runs on, at -1 it is reset. The Sampler's start, root note and direction ask for a reset but
// leave its voice state alone.
INSTANTIATE_TEST_SUITE_P (Engine, CommitDecisions,
    ::testing::Values (
        ResetCase { "GainOnly", {}, [] (LiveMap& m) { m.nodes[0].p.gain = 0.2f; }, 0, untouched },
        ResetCase { "Pattern", {}, [] (LiveMap& m) { m.nodes[0].p.pattern = 2; }, 0, musicalReset },
        ResetCase { "Octave", {}, [] (LiveMap& m) { m.nodes[0].p.octave = -1; }, 0, musicalReset },
        ResetCase { "MapRoot", {}, [] (LiveMap& m) { m.root = 7; }, 0, musicalReset },
        ResetCase { "MapMode", {}, [] (LiveMap& m) { m.mode = 3; }, 0, musicalReset },
        ResetCase { "GlobalOctave", {}, [] (LiveMap& m) { m.globalOctave = 1; }, 0, musicalReset },
        ResetCase { "BassLockAtOctaveZero", {}, [] (LiveMap& m) { m.bassLock = true; }, 0, untouched },
        ResetCase { "BassLockAtAnotherOctave", [] (LiveMap& m) { m.globalOctave = -1; },
                    [] (LiveMap& m) { m.bassLock = true; }, 0, musicalReset },
        ResetCase { "SamplerStart", {}, [] (LiveMap& m) { m.nodes[1].p.start = 0.25f; }, 1, resetOnly },
        ResetCase { "SamplerRootNote", {}, [] (LiveMap& m) { m.nodes[1].p.rootNote = 48; }, 1, resetOnly },
        ResetCase { "SamplerReverse", {}, [] (LiveMap& m) { m.nodes[1].p.reverse = true; }, 1, resetOnly },
        ResetCase { "SamplerGainOnly", {}, [] (LiveMap& m) { m.nodes[1].p.gain = 0.1f; }, 1, untouched },
        ResetCase { "NewSound", {}, [] (LiveMap& m) { m.nodes[0].sound = std::make_shared<Sound>(); }, 0,
                    freshStart }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Engine, CommitFlagsRhythmVoicesAndPreparesNewSounds)
{
    LiveMap map;
    addNode (map, 1, kindSubBass);
    addNode (map, 2, kindDrumKit);
    addNode (map, 3, kindSynthPad);
    // For hosted instruments the category decides the flag: the bass and drum categories get it,
    // the pads do not.
    addNode (map, 4, kindVst3Instrument).category = "Synth Bass";
    addNode (map, 5, kindVst3Instrument).category = "Drums + Perc";
    addNode (map, 6, kindVst3Instrument).category = "Pads";
    map.nodes[2].p.rhythmVoice = true; // a stale flag is cleared
    Engine engine;
    engine.commit (map);

    std::vector<bool> flags;
    for (const auto& node : engine.map.nodes)
    {
        flags.push_back (node.p.rhythmVoice);
        // Commit must prepare new sounds itself, because no device has started in this test.
        EXPECT_EQ (node.sound->preparedRate, 48000.0);
    }
    EXPECT_EQ (flags, (std::vector<bool> { true, true, false, true, true, false }));
}

//==============================================================================
// Commit: patch crossfade, sampler hand-over and what is freed where

TEST (Engine, PatchCrossfadeOnlyWhilePlaying)
{
    for (const bool playing : { false, true })
    {
        LiveMap first;
        addPatchNode (first, 1);
        Engine engine;
        engine.commit (first);
        Sound& old = *first.nodes[0].sound;
        // Both arrays are indexed by note number. The times are song seconds, and the clock stands
        // at 0, so each value is also the time left.
        old.hosted.noteOffTimes[60] = 1.0;   // 1 s left: handed over
        old.hosted.noteVelocities[60] = 0.5f;
        old.hosted.noteOffTimes[62] = 0.1;   // ending anyway
        old.hosted.noteVelocities[62] = 0.5f;
        old.hosted.noteOffTimes[64] = 2.0;   // too quiet
        old.hosted.noteVelocities[64] = 0.005f;

        LiveMap next = first;
        next.nodes[0].sound = hostedSound();
        // Set after the first commit, so both rounds begin alike and differ only in the swap.
        engine.playing = playing;
        engine.commit (next);

        const Sound& now = *next.nodes[0].sound;
        if (! playing)
        {
            EXPECT_EQ (engine.crossfadeLeft, 0);
            EXPECT_EQ (engine.crossfadeNode.sound, nullptr);
            // When stopped there is nothing to carry on, so not even the long note is handed over.
            EXPECT_EQ (now.hosted.heldNotes.count, 0);
            continue;
        }
        // 64800 frames are 1.35 s at 48 kHz.
        EXPECT_EQ (engine.crossfadeLeft, 64800);
        EXPECT_EQ (engine.crossfadeTotal, 64800);
        EXPECT_EQ (engine.crossfadeNode.sound.get(), &old);
        // The crossfade node is a copy of the old node with its parameters, so the old instance
        // can go on rendering after the map has moved on.
        EXPECT_EQ (engine.crossfadeNode.p.id, 1);
        EXPECT_EQ (engine.crossfadeNode.bank, "Factory");
        ASSERT_EQ (now.hosted.heldNotes.count, 1);
        EXPECT_EQ (now.hosted.heldNotes.events[0].note, 60);
        EXPECT_FLOAT_EQ (now.hosted.heldNotes.events[0].velocity, 0.5f);
        // The length is what remained of the note: off time 1.0 minus song time 0.
        EXPECT_FLOAT_EQ (now.hosted.heldNotes.events[0].length, 1.0f);
    }
}

TEST (Engine, SecondSwapOfAnotherNodeHandsOverNotesButStartsNoSecondCrossfade)
{
    LiveMap map;
    addPatchNode (map, 1);
    addPatchNode (map, 2);
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    Sound* firstOld = map.nodes[0].sound.get();
    map.nodes[0].sound = hostedSound();
    engine.commit (map);
    // A value that no fresh crossfade would have, so a restart would show up as 64800.
    engine.crossfadeLeft = 1000;

    map.nodes[1].sound->hosted.noteOffTimes[70] = 3.0;
    map.nodes[1].sound->hosted.noteVelocities[70] = 0.6f;
    map.nodes[1].sound = hostedSound();
    engine.commit (map);

    EXPECT_EQ (engine.crossfadeNode.sound.get(), firstOld);
    EXPECT_EQ (engine.crossfadeLeft, 1000);
    // There is one crossfade node and it is taken, so node 2 changes over at once, but its
    // sounding note still continues in the new instance.
    ASSERT_EQ (map.nodes[1].sound->hosted.heldNotes.count, 1);
    EXPECT_EQ (map.nodes[1].sound->hosted.heldNotes.events[0].note, 70);
}

TEST (Engine, SamplerHandOverCopiesTheOldBankWhilePlaying)
{
    LiveMap map;
    addNode (map, 1, kindSampler);
    map.nodes[0].sound->bank = std::make_unique<Sampler>();
    map.nodes[0].sound->sample = std::make_shared<SampleData>();
    map.nodes[0].p.rootNote = 50;
    Engine engine;
    engine.playing = true;
    engine.commit (map);
    // Written after the commit, which sets the gain level of a new sound to 0.
    map.nodes[0].sound->gainLevel = 0.6f; // as a running sound has it
    map.nodes[0].sound->panLevel = 0.3f;

    // Keeps the old sample alive for the comparison below, whatever the commit does with the old
    // sound.
    const std::shared_ptr<SampleData> oldSample = map.nodes[0].sound->sample;
    map.nodes[0].sound = std::make_shared<Sound>();
    map.nodes[0].p.rootNote = 55;
    engine.commit (map);

    const Sound& now = *map.nodes[0].sound;
    ASSERT_NE (now.outgoingBank, nullptr);
    EXPECT_EQ (now.outgoingSample, oldSample);
    // The outgoing bank keeps root note 50, so what still sounds from it does not change pitch
    // when the node moves to 55.
    EXPECT_EQ (now.outgoingParams.rootNote, 50);
    // 76800 frames are 1.6 s at 48 kHz.
    EXPECT_EQ (now.bankCrossfade, 76800);
    EXPECT_EQ (now.gainLevel, 0.6f); // no fade-in
    EXPECT_EQ (now.panLevel, 0.3f);
}

TEST (Engine, OldSoundIsDestroyedAfterUnlocking)
{
    Engine engine;
    DestructionProbe probe { &engine.lock };
    {
        // The map lives in an inner scope, so afterwards the engine is the last owner of the
        // sample. The custom deleter then runs exactly when the engine lets go.
        LiveMap map;
        addNode (map, 1, kindSampler).sound->sample = std::shared_ptr<SampleData> (new SampleData, [&] (SampleData* d) {
            probe.record();
            delete d;
        });
        engine.commit (map);
    }
    LiveMap replaced;
    addNode (replaced, 1, kindSampler);
    ASSERT_FALSE (probe.destroyed);
    // The engine is not playing, so no hand-over keeps the old sample and it dies within this
    // call.
    engine.commit (replaced);
    EXPECT_TRUE (probe.destroyed);
    // Rendering takes this lock once a piece, so freeing under it could hold up the audio thread.
    EXPECT_TRUE (probe.lockWasFree);
}

TEST (Engine, ReplacedCrossfadeNodeIsReleasedAfterUnlocking)
{
    // A second swap of the same patch node while its crossfade runs.
    Engine engine;
    engine.playing = true;
    DestructionProbe probe { &engine.lock };
    LiveMap map;
    addPatchNode (map, 1).sound = hostedSound (&probe);
    engine.commit (map);
    map.nodes[0].sound = hostedSound();
    engine.commit (map); // the crossfade node now holds the first instance alone
    // Only the address is noted; a shared pointer here would add an owner.
    Sound* second = engine.map.nodes[0].sound.get();

    // Unlike a swap of another node, a second swap of the same node replaces the running
    // crossfade, which drops the first instance.
    map.nodes[0].sound = hostedSound();
    engine.commit (map);

    EXPECT_TRUE (probe.destroyed);
    EXPECT_TRUE (probe.lockWasFree);
    EXPECT_EQ (engine.crossfadeNode.sound.get(), second);
}

TEST (Engine, FinishedCrossfadeAndANewOneInOneCommitFreeOutsideTheLock)
{
    Engine engine;
    engine.playing = true;
    DestructionProbe probe { &engine.lock };
    LiveMap map;
    addPatchNode (map, 1).sound = hostedSound (&probe);
    addPatchNode (map, 2);
    engine.commit (map);
    map.nodes[0].sound = hostedSound();
    engine.commit (map);
    // 64800 frames need 254 blocks of 256, so the limit of 260 only stops the loop if the
    // crossfade never ends.
    for (int piece = 0; piece < 260 && engine.crossfadeLeft > 0; ++piece)
        renderBlock (engine, 256);
    ASSERT_EQ (engine.crossfadeLeft, 0);
    // Rendering ends the crossfade but leaves the old instance in place, so that a plug-in is not
    // destroyed on the audio thread; the next commit frees it.
    ASSERT_FALSE (probe.destroyed);

    Sound* outgoing = map.nodes[1].sound.get();
    map.nodes[1].sound = hostedSound();
    engine.commit (map);

    EXPECT_TRUE (probe.destroyed);
    EXPECT_TRUE (probe.lockWasFree);
    EXPECT_EQ (engine.crossfadeNode.sound.get(), outgoing);
    // The finished crossfade no longer blocks the slot, so node 2 gets a full one of its own.
    EXPECT_EQ (engine.crossfadeLeft, 64800);
}

TEST (Engine, CrossfadeEndsWhenItsNodeIsRemovedOrPlayStops)
{
    for (const bool removeNode : { true, false })
    {
        RunningCrossfade running;
        Engine& engine = running.engine;
        LiveMap& map = running.map;
        ASSERT_GT (engine.crossfadeLeft, 0);

        if (removeNode)
            map.nodes.erase (map.nodes.begin());
        else
            engine.playing = false;
        // The commit does the clean-up in both cases; clearing the playing flag alone does not
        // touch the crossfade.
        engine.commit (map);
        EXPECT_EQ (engine.crossfadeLeft, 0);
        EXPECT_EQ (engine.crossfadeNode.sound, nullptr);
    }
}

//==============================================================================
// Real time

TEST (Engine, RenderAllocatesNothingAfterWarmUp)
{
    LiveMap map;
    addNode (map, 1, kindChordProgression);
    addNode (map, 2, kindOstinato);
    addNode (map, 3, kindArpeggiator);
    addNode (map, 4, kindSynthPad);
    addNode (map, 5, kindSubBass);
    addNode (map, 6, kindSampler);
    addNode (map, 7, kindVst3Instrument);
    addNode (map, 8, kindStereoDelay);
    addNode (map, 9, kindReverb);
    addNode (map, 10, kindTapeDrive);
    addNode (map, 11, kindSineLfo);
    addNode (map, 12, kindRandomLfo);
    addNode (map, 13, kindEnvelopeFollower);
    addNode (map, 14, kindEnergy);
    addNode (map, 15, kindThreshold);
    addNode (map, 16, 35);
    addNode (map, 17, kindDrumKit).p.solo = true;
    // Each entry is source, target, port and amount, with target 0 as the output. Node 3 feeds
    // itself and 8, 9 and 10 form a ring, so feedback is covered as well.
    const std::initializer_list<std::tuple<int, int, int, float>> cables {
        { 1, 3, portNotes, 1.0f }, { 3, 4, portNotes, 0.8f }, { 2, 5, portNotes, 1.0f }, { 2, 6, portNotes, 0.7f },
        { 1, 17, portNotes, 1.0f }, { 3, 3, portNotes, 0.5f }, { 4, 8, portAudio, 1.0f }, { 5, 0, portAudio, 1.0f },
        { 6, 9, portAudio, 0.6f }, { 8, 9, portAudio, 1.0f }, { 9, 10, portAudio, 1.0f }, { 10, 16, portAudio, 1.0f },
        { 16, 0, portAudio, 1.0f }, { 10, 8, portAudio, 0.4f }, { 7, 0, portAudio, 1.0f }, { 17, 0, portAudio, 1.0f },
        { 11, 4, portPan, 0.5f }, { 12, 8, portLevel, 0.3f }, { 4, 13, portTimbre, 1.0f }, { 13, 16, portCutoff, 0.4f },
        { 14, 1, portActivity, 0.2f }, { 15, 2, portWake, 1.0f }, { 12, 6, portScanPosition, 0.3f }
    };
    for (const auto& [from, to, port, amount] : cables)
        ASSERT_TRUE (map.connect (from, to, port, amount)) << from << " -> " << to;
    // Every other built-in voice and effect, fed by every other generator through every other
    // note effect, so each kind's own code runs in the counted pieces.
    const int generators[] = { 16, 17, 18, 19, 20, 21, 15 };
    const int noteEffects[] = { 23, 24, 25, 26, 27, 28, 29 };
    // The three arrays are read in parallel: entry i of each forms one chain from generator
    // through note effect to voice.
    const int voices[] = { 2, 3, 5, 6, 7, 0, 1 };
    for (int i = 0; i < 7; ++i)
    {
        // Each chain gets its own block of ten ids, 100 to 162 in all, clear of the nodes above
        // and of node 200 below.
        const int id = 100 + 10 * i;
        addNode (map, id, generators[i]);
        addNode (map, id + 1, noteEffects[i]);
        addNode (map, id + 2, voices[i]);
        ASSERT_TRUE (map.connect (id, id + 1, portNotes, 1.0f));
        if (voices[i] != 5) // Filtered Noise takes no notes
        {
            ASSERT_TRUE (map.connect (id + 1, id + 2, portNotes, 1.0f));
        }
        ASSERT_TRUE (map.connect (id + 2, 0, portAudio, 1.0f));
    }
    addNode (map, 200, 13); // a VST3 Effect without its plug-in passes its input
    ASSERT_TRUE (map.connect (102, 200, portAudio, 1.0f));
    ASSERT_TRUE (map.connect (200, 0, portAudio, 1.0f));
    map.binaural = true;
    map.room = 0.4f;
    map.dialogue = 0.5f;

    Engine engine;
    engine.setWorkerCount (3); // the workers render nodes too
    engine.minSharedNodes = 0;
    engine.workers.anyCaller = true;
    engine.playing = true;
    engine.commit (map);
    juce::AudioBuffer<float> block (2, 512);
    // Lets one-time allocations happen before the counting starts.
    for (int warmUp = 0; warmUp < 4; ++warmUp)
        engine.render (block.getArrayOfWritePointers(), 2, 512);

    // Comes after the warm-up, so sanitizer builds still render the whole map on the workers
    // before they skip.
    if (! test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    {
        // The counter must see both ways in: operator new and JUCE's malloc.
        test::AllocationCounter probe;
        // The volatile pointer keeps the compiler from removing the new and delete pair. Two
        // allocations are expected, the vector object and its storage; the delete is not counted.
        std::vector<int>* volatile vector = new std::vector<int> (100);
        delete vector;
        ASSERT_EQ (probe.count(), 2);
        juce::HeapBlock<float> heap (100);
        float* volatile data = heap.get();
        juce::ignoreUnused (data);
        ASSERT_EQ (probe.count(), 3);
    }

    // The warm-up has already advanced the piece number, so the lock check needs the difference.
    const uint32_t piecesBefore = engine.piece.number;
    // The function passed in tells the counter which threads are workers, so that their
    // allocations and locks are seen as well.
    test::AllocationCounter counter (&RenderWorkers::onWorkerThread);
    for (int k = 0; k < 60; ++k) // past several sixteenth boundaries
        engine.render (block.getArrayOfWritePointers(), 2, 512);
    EXPECT_EQ (counter.count(), 0);
    // The engine lock once a piece is the only mutex: none on the workers.
    EXPECT_EQ (counter.holderLocks(), (int64_t) (engine.piece.number - piecesBefore));
    EXPECT_EQ (counter.otherLocks(), 0);
}

TEST (Engine, UndoDuringACrossfadeSwapsTheInstancesBack)
{
    Engine engine;
    engine.playing = true;
    LiveMap map;
    addPatchNode (map, 1);
    engine.commit (map);
    // This copy shares the first instance, as an undo step would, and keeps it alive after the
    // swap.
    const LiveMap before = map;
    map.nodes[0].sound = hostedSound();
    engine.commit (map);
    Sound& first = *before.nodes[0].sound;
    // Makes the first instance look like a running sound, so the reset on its return can be seen.
    first.resetPending = 0;
    first.gainLevel = 0.5f;

    engine.commit (before); // the first instance, still sounding in the crossfade, comes back

    EXPECT_EQ (engine.map.nodes[0].sound.get(), &first);
    // The roles are exchanged: the instance just removed now fades out.
    EXPECT_EQ (engine.crossfadeNode.sound, map.nodes[0].sound);
    EXPECT_EQ (first.resetPending, 1);
    // A returning sound starts afresh, even though it was still audible, and its crossfade runs
    // the full length again.
    EXPECT_EQ (first.gainLevel, 0.0f);
    EXPECT_EQ (engine.crossfadeLeft, 64800);
}

TEST (Engine, DeviceStartPreparesEverySoundAndCancelsTheCrossfade)
{
    RunningCrossfade running;
    Engine& engine = running.engine;
    ASSERT_GT (engine.crossfadeLeft, 0);
    // Stands for a sound prepared for another device; the engine's map shares it, so the write
    // reaches the running sound.
    engine.map.nodes[1].sound->preparedRate = 0.0;
    engine.toneCoefficient = 0.3f;

    engine.audioDeviceAboutToStart (nullptr);
    EXPECT_EQ (engine.crossfadeLeft, 0);
    EXPECT_EQ (engine.map.nodes[1].sound->preparedRate, 48000.0);
    // With the coefficient at 0 the next piece takes its tone target at once instead of sliding
    // from the old one.
    EXPECT_EQ (engine.toneCoefficient, 0.0f);

    // A stopped device must clear the playing flag, or the engine would count as playing with
    // nothing driving it.
    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.playing.load());
}
