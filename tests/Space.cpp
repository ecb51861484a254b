/*
 * Checks spatial audio in four stages: the head-response table and its interpolation, the renderer
 * that filters a stereo signal through it, the placement of instruments around the master, and the
 * room reverb. Responses are compared with the raw table bytes, so the expected values don't
 * depend on the code under test. Prepared sets are cached per rate and shared between tests, while
 * a Renderer keeps one source's state from piece to piece. Rendering and room tests let fades and
 * glides settle before they measure, so the number of warm-up samples is part of the check.
 */
#include "engine/Binaural.h"
#include "engine/Hash.h"
#include "engine/Room.h"
#include "map/Placement.h"
#include "map/document/LiveMap.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

using namespace korvel;

namespace
{
constexpr int tableTaps = 128;
constexpr int fullTaps = HrtfSet::maxTaps;
const char* const sofaPath = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";

juce::File committedTable()
{
    return juce::File (KORVEL_SOURCE_DIR).getChildFile ("resources/Kemar.bin");
}

// The committed table as the converter wrote it: direction, tap, ear.
struct Table
{
    // Interleaved signed 16-bit samples, low byte first. The load result isn't kept; an absent
    // file leaves the block empty, so compare the size before trusting an index.
    juce::MemoryBlock bytes;
    Table() { committedTable().loadFileAsData (bytes); }
    float value (int direction, int tap, int ear) const
    {
        // Ears alternate within a tap and taps run on within a direction, two bytes a sample.
        // Direction 1, tap 0, ear 1 starts at byte ((1 * 128 + 0) * 2 + 1) * 2 = 514.
        const auto* p = static_cast<const uint8_t*> (bytes.getData()) + ((direction * tableTaps + tap) * 2 + ear) * 2;
        // The bytes are joined unsigned and then reinterpreted as int16_t to restore the sign:
        // 0x00 0xC0 becomes 0xC000, which is -16384, or -0.5.
        return (float) (int16_t) (uint16_t) (p[0] | (p[1] << 8)) / 32768.0f;
    }
};

// Both ears of one direction, every one of the 560 taps (zero past the tap count).
struct Ears
{
    // Left ear first, then right, each 560 floats whatever the rate, because interpolate fills
    // both halves through one pointer.
    std::array<float, 2 * fullTaps> taps {};
    const float* left() const { return taps.data(); }
    const float* right() const { return taps.data() + fullTaps; }
};

Ears responses (const HrtfSet& set, float azimuth, float elevation)
{
    Ears ears;
    set.interpolate (azimuth, elevation, ears.taps.data());
    return ears;
}

// Index of the tap with the greatest magnitude, which serves as the arrival time of the sound at
// that ear. The earliest tap wins a tie, and an all-zero response gives 0.
int loudestTap (const float* taps)
{
    auto quieter = [] (float a, float b) { return std::abs (a) < std::abs (b); };
    return (int) (std::max_element (taps, taps + fullTaps, quieter) - taps);
}

// One set per rate, kept for the whole run. Adding to a std::map doesn't move its other elements,
// so a reference held by a Renderer stays valid when another rate is requested. Copy the set
// before changing a setting, or later tests will see the change.
const HrtfSet& preparedSet (double rate)
{
    static std::map<double, HrtfSet> sets;
    HrtfSet& set = sets[rate];
    set.prepare (rate);
    return set;
}
}

TEST (SpaceHrtf, TapCountFollowsTheRateAndIsZeroOutsideTheSupportedRange)
{
    // The 128 taps at 44100 stretch with the rate and round up: 128 * 48000 / 44100 = 139.3 gives
    // 140. At 192000 that is 558, still within the 560 available. Both ends, 22050 and 192000, are
    // supported, and one hertz beyond either gives 0.
    const struct { double rate; int taps; } cases[] {
        { 44100, 128 }, { 48000, 140 }, { 96000, 279 }, { 192000, 558 }, { 22050, 64 },
        { 16000, 0 }, { 22049, 0 }, { 192001, 0 },
    };
    for (const auto& c : cases)
    {
        HrtfSet set;
        // Preparing a supported rate first shows that a later unsupported one drops the taps
        // already there, rather than leaving the old set in use.
        set.prepare (48000);
        set.prepare (c.rate);
        EXPECT_EQ (set.taps, c.taps) << c.rate;
        EXPECT_EQ (set.preparedRate, c.rate);
    }
}

TEST (SpaceHrtf, At44100EveryTapIsTheTableValue)
{
    const Table table;
    // Guards the reads in value(): 128 taps of two ears at two bytes each make 512 bytes per
    // direction.
    ASSERT_EQ (table.bytes.getSize(), (size_t) HrtfSet::directionCount * tableTaps * 4);
    const HrtfSet& set = preparedSet (44100);
    ASSERT_EQ (set.taps, tableTaps);
    for (int e = 0; e < HrtfSet::directionCount; ++e)
        for (int k = 0; k < tableTaps; ++k)
        {
            // The table's own rate needs no resampling. Table values are multiples of 1/32768,
            // where neighbouring floats lie more than 1e-12 apart, so for nonzero values this
            // tolerance amounts to equality.
            ASSERT_NEAR (set.entries[(size_t) e].left[k], table.value (e, k, 0), 1.0e-12) << e << " " << k;
            ASSERT_NEAR (set.entries[(size_t) e].right[k], table.value (e, k, 1), 1.0e-12) << e << " " << k;
        }
}

// The checks the self-test makes of the built-in set, at every rate it tries.
TEST (SpaceHrtf, FarEarLagsAndLeftSideIsTheRightSideWithEarsSwapped)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const HrtfSet& set = preparedSet (rate);
        ASSERT_GT (set.taps, 0);
        for (auto [azimuth, elevation] : { std::pair { 90.0f, 0.0f }, { 37.3f, 13.0f }, { 171.0f, -26.0f } })
        {
            const Ears a = responses (set, -azimuth, elevation), b = responses (set, azimuth, elevation);
            for (int k = 0; k < fullTaps; ++k)
            {
                // Exact equality, not a tolerance: mirroring has to use the same entries and
                // weights with the ears exchanged. Comparing all 560 taps also covers the zeros
                // past the tap count.
                ASSERT_EQ (a.right()[k], b.left()[k]) << rate << " " << azimuth << " tap " << k;
                ASSERT_EQ (a.left()[k], b.right()[k]) << rate << " " << azimuth << " tap " << k;
            }
        }

        const Ears side = responses (set, 90, 0), raised = responses (set, 90, 30);
        // At +90 degrees the source is on the right, so the left ear peaks later. The bounds are
        // 0.45 and 1.1 ms, which at 48000 allow a lag of 22 to 52 samples.
        const int lag = loudestTap (side.left()) - loudestTap (side.right());
        EXPECT_GE (lag, 0.00045 * rate) << rate;
        EXPECT_LE (lag, 0.0011 * rate) << rate;

        // Raising the source by 30 degrees must alter the near ear's response, which would fail if
        // elevation were ignored.
        float largestChange = 0.0f;
        for (int k = 0; k < fullTaps; ++k)
            largestChange = std::max (largestChange, std::abs (raised.right()[k] - side.right()[k]));
        EXPECT_GT (largestChange, 0.01f) << rate;
    }
}

TEST (SpaceHrtf, InterpolationBlendsTheNeighbouringGridEntries)
{
    const Table table;
    const HrtfSet& set = preparedSet (44100);
    struct Part { int entry; float weight; };
    // Rows run from -30 to 30 degrees elevation in tens, covering azimuths 0 to 180; the outer
    // rows step by 6 degrees and the inner ones by 5. Negative azimuths use the mirrored entry
    // with swapped ears. For -10, -25: 10 degrees lies two thirds of the way from entry 1 to entry
    // 2 in the bottom row and falls on entry 33 in the next. Halving for elevation gives 1/6, 1/3
    // and 1/2. The weights of a case add up to 1.
    const struct { float azimuth, elevation; std::vector<Part> parts; bool swapped; } cases[] {
        { 90, 0, { { 123, 1 } }, false },                           // on the grid
        { 2.5f, 0, { { 105, 0.5f }, { 106, 0.5f } }, false },       // between azimuths
        { 93, 0, { { 123, 0.4f }, { 124, 0.6f } }, false },
        { 0, 5, { { 105, 0.5f }, { 142, 0.5f } }, false },          // between rows
        { 3, 30, { { 216, 0.5f }, { 217, 0.5f } }, false },         // 6-degree row
        { 3, 45, { { 216, 0.5f }, { 217, 0.5f } }, false },         // above the grid: top row only
        { 180, -40, { { 30, 1 } }, false },                         // below the grid: bottom row only
        { -10, -25, { { 1, 0.5f / 3 }, { 2, 1.0f / 3 }, { 33, 0.5f } }, true },
        { 190, 0, { { 139, 1 } }, true },                           // wraps to -170
    };
    for (const auto& c : cases)
    {
        const Ears got = responses (set, c.azimuth, c.elevation);
        for (int k = 0; k < tableTaps; ++k)
        {
            float left = 0.0f, right = 0.0f;
            for (const Part& part : c.parts)
            {
                left += part.weight * table.value (part.entry, k, c.swapped ? 1 : 0);
                right += part.weight * table.value (part.entry, k, c.swapped ? 0 : 1);
            }
            ASSERT_NEAR (got.left()[k], left, 1.0e-6) << c.azimuth << " " << c.elevation << " tap " << k;
            ASSERT_NEAR (got.right()[k], right, 1.0e-6) << c.azimuth << " " << c.elevation << " tap " << k;
        }
    }
}

TEST (SpaceHrtf, ConverterRegeneratesTheCommittedTable)
{
    const juce::File converter (juce::String (KORVEL_BINARY_DIR) + "/tools/hrir-converter/hrir-converter");
    // Skips instead of failing, since neither the source data nor the built tool need be present
    // on a machine that runs the tests.
    if (! juce::File (sofaPath).existsAsFile() || ! converter.existsAsFile())
        GTEST_SKIP() << "needs libmysofa's MIT KEMAR file and the converter";
    const juce::TemporaryFile output (".bin");
    juce::ChildProcess process;
    // The converter takes the input path, then the output path. Its exit code is read only after
    // it has finished, and the output is loaded only once that code is 0.
    ASSERT_TRUE (process.start (juce::StringArray { converter.getFullPathName(), sofaPath,
                                                    output.getFile().getFullPathName() }));
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    ASSERT_EQ (process.getExitCode(), 0u) << process.readAllProcessOutput();
    juce::MemoryBlock regenerated, committed;
    ASSERT_TRUE (output.getFile().loadFileAsData (regenerated));
    ASSERT_TRUE (committedTable().loadFileAsData (committed));
    // Compared byte for byte, so a change in the converter's rounding or ordering shows up even
    // where it would be inaudible.
    EXPECT_TRUE (regenerated == committed);
}

namespace
{
// Renders pieces of a stereo signal through one state.
struct Renderer
{
    // Held by reference: the set must outlive the renderer.
    const HrtfSet& set;
    BinauralState state;
    NodeParams params;
    float pan = 0.5f;

    explicit Renderer (const HrtfSet& s) : set (s) {}

    // Renders in place, so the input is overwritten with the output. Params and pan are read
    // afresh for each piece, which lets a test move the source between calls.
    void piece (float* left, float* right, int n, bool on) { state.render (set, left, right, n, params, on, pan); }

    void silence (int pieces, int n, bool on)
    {
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < pieces; ++i)
        {
            // Zeroed again before each piece because render writes its output into the same
            // buffers; without this the previous output would be fed back as input.
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            piece (left.data(), right.data(), n, on);
        }
    }

    // True when the accumulators and the smoothed values listed here are all exactly zero, as in a
    // state that has not been used yet.
    bool cleared() const
    {
        const BinauralState& s = state;
        auto zero = [] (const float* values, int n)
        {
            return std::all_of (values, values + n, [] (float v) { return v == 0.0f; });
        };
        const float scalars[] { s.lowLeft, s.lowRight, s.airLeft, s.airRight, s.azimuth,
                                s.elevation, s.distance, s.mix, s.spread };
        return zero (s.accumulatorLeft, BinauralState::accumulatorSize)
            && zero (s.accumulatorRight, BinauralState::accumulatorSize)
            && zero (scalars, (int) std::size (scalars));
    }
};
}

TEST (SpaceBinaural, ImpulseToTheRightLandsInTheRightEarAndSwitchingOffClearsTheState)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Renderer r { preparedSet (rate) };
        // Azimuth 0.5 is straight ahead and a full turn spans 1, so 0.75 means 90 degrees to the
        // right.
        r.params.azimuth = 0.75f;
        r.params.width = 0.1f;
        r.params.distance = 0.08f;
        // Lets the binaural mix fade in before the impulse; otherwise the energies would include
        // some of the unprocessed stereo signal, which is equal in both ears.
        r.silence (60, 197, true);
        double leftEnergy = 0.0, rightEnergy = 0.0;
        // Sixteen pieces of 79 samples make 1264, longer than the 558 taps of the longest set, so
        // the tail of the response is counted too.
        for (int i = 0; i < 16; ++i)
        {
            float left[79] {}, right[79] {};
            if (i == 0)
                left[0] = right[0] = 1.0f;
            r.piece (left, right, 79, true);
            for (int t = 0; t < 79; ++t)
            {
                leftEnergy += left[t] * left[t];
                rightEnergy += right[t] * right[t];
            }
        }
        EXPECT_GT (rightEnergy, 0.08) << rate;
        EXPECT_GT (rightEnergy, 2.5 * leftEnergy) << rate;

        // Switching off is a fade as well, so rendering must go on for the mix to reach exactly 0
        // and the state to be cleared.
        r.silence (60, 197, false);
        EXPECT_EQ (r.state.mix, 0.0f) << rate;
        EXPECT_TRUE (r.cleared()) << rate;
    }
}

TEST (SpaceBinaural, UnavailableOrSwitchedOffLeavesTheInputUntouched)
{
    HrtfSet unavailable;
    unavailable.prepare (16000);
    // Two ways of being inactive: a set with no taps although binaural is on, and a usable set
    // with binaural off. Both must return the input bit for bit, hence the exact comparisons
    // below.
    const struct { const HrtfSet& set; bool on; } cases[] { { unavailable, true }, { preparedSet (48000), false } };
    for (const auto& c : cases)
    {
        Renderer r { c.set };
        float left[64], right[64];
        for (int t = 0; t < 64; ++t)
        {
            left[t] = std::sin (0.1f * t);
            right[t] = std::cos (0.1f * t);
        }
        r.piece (left, right, 64, c.on);
        for (int t = 0; t < 64; ++t)
        {
            EXPECT_EQ (left[t], std::sin (0.1f * t));
            EXPECT_EQ (right[t], std::cos (0.1f * t));
        }
        EXPECT_TRUE (r.cleared());
    }
}

TEST (SpaceBinaural, FirstUseStartsAtTheTargetThenGlidesAlongTheShorterArc)
{
    for (auto [width, spread] : { std::pair { 0.0f, 6.0f }, { 1.0f, 30.0f } })
    {
        Renderer r { preparedSet (48000) };
        r.params.azimuth = 0.95f;   // 162 degrees, to the right and behind
        r.params.width = width;
        r.pan = 0.5f;
        // A single piece must land on the target. Were the state to glide from its initial zero,
        // the source would audibly sweep in from the front on first use.
        r.silence (1, 256, true);
        EXPECT_NEAR (r.state.azimuth, 162.0f, 1.0e-3f);
        EXPECT_EQ (r.state.spread, spread);

        r.params.azimuth = 0.05f;   // -162: the short way passes behind the head
        for (int i = 0; i < 40; ++i)
        {
            r.silence (1, 256, true);
            // From 162 to -162 the short way is 36 degrees through 180, where the magnitude never
            // falls below 162. Going by way of 0 would fail at once.
            EXPECT_GT (std::abs (r.state.azimuth), 161.9f) << i;
        }
        r.pan = 1.0f;               // pan moves the source 43 degrees further right
        r.silence (400, 256, true);
        // -162 + 43 = -119. The 400 pieces give the glide about two seconds to settle.
        EXPECT_NEAR (r.state.azimuth, -119.0f, 0.01f);
    }
}

// Once faded in, a source that stands still is a fixed filter: an impulse gives the same
// response wherever it falls among pieces of any size.
TEST (SpaceBinaural, StillSourceRespondsAlikeWhereverThePiecesFall)
{
    // The sizes add up to 831, so the two impulse positions meet different boundaries: 3000 falls
    // 114 samples into a 256-sample piece, and 3333 falls 9 samples into the first piece of a
    // round. The first 3000 samples also give the fade-in time to end.
    const int pieceSizes[] { 256, 100, 37, 256, 181, 1 };
    auto response = [&] (int impulseAt, int channel)
    {
        Renderer r { preparedSet (48000) };
        r.params.azimuth = 0.62f;
        r.params.elevation = 0.7f;
        std::vector<float> out;
        for (int p = 0, clock = 0; clock < impulseAt + 3000; ++p)
        {
            const int n = pieceSizes[p % 6];
            float left[256] {}, right[256] {};
            if (impulseAt >= clock && impulseAt < clock + n)
                (channel == 0 ? left : right)[impulseAt - clock] = 1.0f;
            r.piece (left, right, n, true);
            for (int t = 0; t < n; ++t)
                out.push_back (clock + t >= impulseAt ? left[t] + 2.0f * right[t] : 0.0f);
            clock += n;
        }
        return std::vector<float> (out.begin() + impulseAt, out.begin() + impulseAt + 3000);
    };
    for (int channel : { 0, 1 })
    {
        const std::vector<float> first = response (3000, channel), later = response (3333, channel);
        float energy = 0.0f;
        for (size_t k = 0; k < first.size(); ++k)
        {
            ASSERT_NEAR (first[k], later[k], 1.0e-7f) << channel << " " << k;
            energy += first[k] * first[k];
        }
        // Two silent responses would also agree, so some energy is required.
        EXPECT_GT (energy, 0.01f);
    }
}

// A source that circles the head, rises, recedes and is switched between stereo and binaural
// must never step harder from one sample to the next than static sources do.
namespace
{
struct StepMeter
{
    // The first sample has no predecessor; without this flag its distance from zero would count as
    // a step. The last sample is kept between pieces, so jumps at piece boundaries are measured as
    // well.
    bool started = false;
    float left = 0.0f, right = 0.0f, largest = 0.0f;

    void add (float l, float r)
    {
        if (started)
            largest = std::max ({ largest, std::abs (l - left), std::abs (r - right) });
        started = true;
        left = l;
        right = r;
    }
};

// Renders a two-channel tone in pieces of varying size until `until` seconds; `move` sets the
// parameters before each piece and says whether binaural is on.
template <typename Move>
void renderTone (Renderer& r, int64_t& clock, double until, Move&& move, StepMeter* meter)
{
    constexpr double rate = 48000.0;
    const int pieceSizes[] { 256, 100, 37, 256, 181 };
    for (int p = 0; clock < (int64_t) (until * rate); ++p)
    {
        const int n = pieceSizes[p % 5];
        float left[256], right[256];
        for (int t = 0; t < n; ++t)
        {
            const double phase = 2.0 * 3.14159265358979 * 330.0 * (double) (clock + t) / rate;
            left[t] = 0.3f * (float) std::sin (phase);
            right[t] = 0.3f * (float) std::sin (phase + 1.0);
        }
        const bool on = move (r, (double) clock / rate);
        r.piece (left, right, n, on);
        if (meter != nullptr)
            for (int t = 0; t < n; ++t)
                meter->add (left[t], right[t]);
        clock += n;
    }
}
}

TEST (SpaceBinaural, MovingSourceRendersWithoutClicks)
{
    const HrtfSet& set = preparedSet (48000);
    StepMeter still;
    // The steepest step of the sine is amplitude times phase per sample, 0.3 * 0.0432 = 0.013. It
    // belongs in the baseline because the moving source spends part of its time as plain stereo.
    still.largest = 0.3f * (float) (2.0 * 3.14159265358979 * 330.0 / 48000.0);   // the stereo input's own
    for (int a = 0; a < 16; ++a)
        for (float elevation : { 0.0f, 0.5f, 1.0f })
            for (float width : { 0.0f, 0.5f, 1.0f })
            {
                Renderer r { set };
                r.params.azimuth = a / 16.0f;
                r.params.elevation = elevation;
                r.params.width = width;
                r.params.distance = 0.0f;
                auto stay = [] (Renderer&, double) { return true; };
                int64_t clock = 0;
                // The first 0.2 seconds go unmeasured, so the fade-in doesn't raise the baseline
                // that the moving source is held to.
                renderTone (r, clock, 0.2, stay, nullptr);
                StepMeter meter;
                renderTone (r, clock, 0.3, stay, &meter);
                still.largest = std::max (still.largest, meter.largest);
            }

    Renderer r { set };
    auto circle = [] (Renderer& r, double seconds)
    {
        // Wraps from 1 to 0 directly behind the head, where both values mean the same direction,
        // so the jump in the parameter must not be heard as one.
        r.params.azimuth = (float) std::fmod (seconds * 0.7, 1.0);
        r.params.elevation = (float) (0.5 + 0.5 * std::sin (seconds * 3.1));
        r.params.distance = (float) (0.5 + 0.5 * std::sin (seconds * 1.7));
        r.params.width = (float) (0.5 + 0.5 * std::cos (seconds * 2.3));
        // Off from 1.6 to 2.0 seconds, so the measurement takes in a fade each way while the
        // source keeps moving.
        return seconds < 1.6 || seconds > 2.0;
    };
    int64_t clock = 0;
    StepMeter moving;
    renderTone (r, clock, 3.0, circle, &moving);
    EXPECT_LT (moving.largest, 1.25f * still.largest) << "static sources step at most " << still.largest;
}

// Long pieces go through the FFT, short ones through the taps: both give the same sound, within
// float rounding, for a source that circles, rises, recedes, widens and crosses to the left side.
TEST (SpaceBinaural, TransformAndTapsAgreeWithinRounding)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // A copy, because the shared set must keep its own threshold. Setting that threshold above
        // the largest piece keeps this renderer on the taps.
        HrtfSet direct = preparedSet (rate);
        direct.fftFrom = BinauralState::maxPiece + 1;
        // Without a transform both renderers would use the taps and agree trivially.
        ASSERT_GT (preparedSet (rate).fftSize, 0) << rate;
        Renderer byFft { preparedSet (rate) }, byTaps { direct };
        const int pieceSizes[] { 256, 256, 181, 256, 128 };
        float largest = 0.0f, peak = 0.0f;
        for (int64_t clock = 0, p = 0; clock < (int64_t) rate; ++p)
        {
            const int n = pieceSizes[p % 5];
            float left[2][256], right[2][256];
            for (int t = 0; t < n; ++t)
            {
                const double phase = 2.0 * 3.14159265358979 * 330.0 * (double) (clock + t) / rate;
                // The click at sample 500 adds energy at all frequencies, which the tones alone
                // lack. It falls 244 samples into the second piece, so its response spills over
                // into the following ones.
                left[0][t] = left[1][t] = 0.3f * (float) std::sin (phase) + (clock + t == 500 ? 0.5f : 0.0f);
                right[0][t] = right[1][t] = 0.3f * (float) std::sin (1.7 * phase + 1.0);
            }
            const double seconds = (double) clock / rate;
            for (Renderer* r : { &byFft, &byTaps })
            {
                r->params.azimuth = (float) std::fmod (seconds * 2.3, 1.0);
                r->params.elevation = (float) (0.5 + 0.5 * std::sin (seconds * 9.1));
                r->params.distance = (float) (0.5 + 0.5 * std::sin (seconds * 4.7));
                r->params.width = (float) (0.5 + 0.5 * std::cos (seconds * 6.3));
            }
            byFft.piece (left[0], right[0], n, true);
            byTaps.piece (left[1], right[1], n, true);
            for (int t = 0; t < n; ++t)
            {
                largest = std::max ({ largest, std::abs (left[0][t] - left[1][t]), std::abs (right[0][t] - right[1][t]) });
                peak = std::max ({ peak, std::abs (left[1][t]), std::abs (right[1][t]) });
            }
            clock += n;
        }
        // Makes sure the small difference below isn't merely that of two near-silent signals.
        EXPECT_GT (peak, 0.1f) << rate;
        EXPECT_LT (largest, 1.0e-6f) << rate << ": -120 dB of full scale";
    }
}

namespace
{
// A map whose master stands at (100, 50); cluster 2's instrument is the farthest, 960 to the right.
struct Stage
{
    LiveMap map;

    // The returned reference is good only until the next add, since push_back may move the nodes.
    Node& add (int id, int kind, int group, float x, float y, const char* category = "")
    {
        Node node;
        node.p.id = id;
        node.p.kind = kind;
        node.p.group = group;
        node.p.x = x;
        node.p.y = y;
        // A marker value: a node still at 0.33 after placement was not touched.
        node.p.azimuth = node.p.elevation = node.p.distance = 0.33f;
        node.category = category;
        map.nodes.push_back (node);
        return map.nodes.back();
    }

    Stage()
    {
        map.mx = 100.0f;
        map.my = 50.0f;
        map.seed = 4242;
        add (1, 0, 1, 100, 50);                      // on the master
        add (2, 2, 1, 100, 50 - 480);                // above: in front
        add (3, 3, 1, 100 + 240, 50);                // to the right
        add (4, 6, 1, 100 - 240, 50 + 240);          // left and behind
        add (5, 1, 1, 300, 300);                     // Sub Bass
        add (6, 9, 1, 600, 50, "Synth Bass");        // a bass patch
        add (7, 9, 1, 100 + 480, 50, "Pads");
        add (8, 14, 1, 5000, 5000);                  // a generator: not an instrument
        add (9, 0, 2, 100 + 960, 50);                // not listed
    }

    const NodeParams& p (int id) const { return map.findNode (id)->p; }
};
}

TEST (SpacePlacement, PlacesListedInstrumentsAroundTheMasterAndKeepsBassInTheCentre)
{
    // Node 9 isn't in the listed cluster yet sets the reach of 960, whereas the generator at 5000
    // doesn't. Node 3, 240 to the right, thus has distance 0.25 * 0.61 + 0.08 = 0.2325. Nodes 6
    // and 7 share a kind, so it is the category that marks 6 as bass.
    Stage stage;
    placeVoices (stage.map, { 1 });
    // One height offset, drawn from the map seed, is shared by the cluster's placed instruments
    // other than bass. Being in front adds to it and being behind subtracts: 480 ahead of a reach
    // of 960 gives +0.11, 240 behind gives -0.055.
    const float lift = (hash01 (4242, 1) - 0.5f) * 0.34f;
    const struct { int id; float azimuth, distance, elevation; } cases[] {
        { 1, 0.5f, 0.08f, 0.52f + lift },
        { 2, 0.5f, 0.5f * 0.61f + 0.08f, 0.52f + 0.11f + lift },
        { 3, 0.75f, 0.25f * 0.61f + 0.08f, 0.52f + lift },
        { 4, 0.125f, (float) std::sqrt (2.0) * 0.25f * 0.61f + 0.08f, 0.52f - 0.055f + lift },
        { 5, 0.5f, 0.07f, 0.5f },
        { 6, 0.5f, 0.07f, 0.5f },
        { 7, 0.75f, 0.5f * 0.61f + 0.08f, 0.52f + lift },
        { 8, 0.33f, 0.33f, 0.33f },
        { 9, 0.33f, 0.33f, 0.33f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (stage.p (c.id).azimuth, c.azimuth, 1.0e-5f) << c.id;
        EXPECT_NEAR (stage.p (c.id).distance, c.distance, 1.0e-5f) << c.id;
        EXPECT_NEAR (stage.p (c.id).elevation, c.elevation, 1.0e-5f) << c.id;
    }
}

TEST (SpacePlacement, ReachIsAtLeast480)
{
    Stage stage;
    // The tail goes first, leaving nodes 1, 2 and 3; then node 2 is removed. The positions in both
    // calls depend on the order in which Stage adds its nodes.
    stage.map.nodes.erase (stage.map.nodes.begin() + 3, stage.map.nodes.end());   // the farthest is 480 away
    stage.map.nodes.erase (stage.map.nodes.begin() + 1);                           // now 240
    placeVoices (stage.map, { 1 });
    // 240 / 480 = 0.5 gives 0.385. Measured against the real farthest distance it would be 240 /
    // 240, giving 0.69.
    EXPECT_NEAR (stage.p (3).distance, 0.5f * 0.61f + 0.08f, 1.0e-5f);
}

namespace
{
constexpr double roomRate = 48000.0;

// Runs the room for a number of samples with a send signal; returns the largest output.
float runRoom (Room& room, juce::AudioBuffer<float>& master, int samples, float level, auto&& send)
{
    float largest = 0.0f;
    for (int done = 0; done < samples;)
    {
        const int n = std::min (256, samples - done);
        // The master starts empty for each piece, so its magnitude is the room's contribution
        // alone. The bus is refilled before process, which takes it as the send.
        master.clear();
        room.bus.clear();
        for (int t = 0; t < n; ++t)
            for (int ch = 0; ch < 2; ++ch)
                room.bus.setSample (ch, t, send (done + t, ch));
        room.process (master, n, level);
        largest = std::max (largest, master.getMagnitude (0, n));
        done += n;
    }
    return largest;
}
}

TEST (SpaceRoom, FadesWithA120msTimeConstantAndResetsOnceIdle)
{
    Room room;
    room.prepare (roomRate);
    juce::AudioBuffer<float> master (2, 256);
    juce::Random noise (17);
    auto loud = [&] (int, int) { return noise.nextFloat() - 0.5f; };
    auto quiet = [] (int, int) { return 0.0f; };
    const int timeConstant = (int) (0.12 * roomRate);

    runRoom (room, master, timeConstant, 1.0f, loud);
    // After one time constant, 5760 samples, a fade from 0 to 1 has covered 1 - 1/e, about 0.632.
    EXPECT_NEAR (room.level, 1.0f - std::exp (-1.0f), 2.0e-4f);
    runRoom (room, master, 10 * timeConstant, 1.0f, loud);
    const float full = room.level;
    EXPECT_NEAR (full, 1.0f, 1.0e-3f);   // a float level settles a hair below its target

    runRoom (room, master, timeConstant, 0.0f, quiet);
    EXPECT_NEAR (room.level, full * std::exp (-1.0f), 2.0e-4f);
    const float tail = runRoom (room, master, timeConstant, 0.0f, quiet);
    EXPECT_GT (tail, 1.0e-3f);   // still ringing while it fades

    // Fourteen time constants of fading leave about 8e-7, so reading exactly 0 requires the level
    // to be cut off near the bottom and not just to decay.
    runRoom (room, master, 12 * timeConstant, 0.0f, quiet);
    EXPECT_EQ (room.level, 0.0f);
    // Reopening with a silent send would expose any reverb left over from before, hence the exact
    // zero.
    EXPECT_EQ (runRoom (room, master, 8 * timeConstant, 1.0f, quiet), 0.0f);   // no old tail
}

TEST (SpaceRoom, IdleRoomAddsNothingAndRoomSendZeroSendsNothing)
{
    Room room;
    room.prepare (roomRate);
    juce::AudioBuffer<float> master (2, 256);
    // The send is loud but the target level is 0, so the room must stay shut and add nothing at
    // all.
    EXPECT_EQ (runRoom (room, master, 4800, 0.0f, [] (int, int) { return 0.5f; }), 0.0f);
    EXPECT_EQ (room.level, 0.0f);

    for (float distance : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (Room::sendGain (distance, 0.0f), 0.0f) << distance;
    EXPECT_FLOAT_EQ (Room::sendGain (1.0f, 0.5f), 0.6f);
    // Distance comes first, room send second: even the nearest source sends a quarter at full room
    // send.
    EXPECT_FLOAT_EQ (Room::sendGain (0.0f, 1.0f), 0.25f);
}

// The wet signal against the same reverb without the room's low-pass.
TEST (SpaceRoom, WetLowPassIsAbout3dBDownAt3850Hz)
{
    auto gainDb = [] (double frequency)
    {
        Room room;
        room.prepare (roomRate);
        // Skips the 120 ms fade, so the level doesn't enter into the ratio.
        room.level = 1.0f;
        juce::Reverb plain;
        plain.setSampleRate (roomRate);
        // Same parameters and a fresh start, so the two reverbs differ only in what the room adds
        // around its own.
        plain.setParameters (room.reverb.getParameters());
        plain.reset();

        juce::AudioBuffer<float> master (2, 256);
        double wet = 0.0, reference = 0.0;
        for (int done = 0; done < (int) (3 * roomRate); done += 256)
        {
            float left[256], right[256];
            master.clear();
            for (int t = 0; t < 256; ++t)
            {
                const double phase = 2.0 * 3.14159265358979 * frequency * (done + t) / roomRate;
                left[t] = right[t] = 0.25f * (float) std::sin (phase);
                room.bus.setSample (0, t, left[t]);
                room.bus.setSample (1, t, right[t]);
            }
            room.process (master, 256, 1.0f);
            // Processes in place, so the dry samples had to be copied to the bus beforehand.
            plain.processStereo (left, right, 256);
            // The first two seconds let both reverbs build up to a steady tone; only the third is
            // summed.
            if (done >= 2 * roomRate)
                for (int t = 0; t < 256; ++t)
                {
                    wet += master.getSample (0, t) * master.getSample (0, t);
                    reference += left[t] * left[t];
                }
        }
        // Ten times the logarithm, because these are sums of squares and not amplitudes.
        return 10.0 * std::log10 (wet / reference);
    };
    EXPECT_NEAR (gainDb (200), 0.0, 0.2);
    const double corner = gainDb (3850);
    EXPECT_NEAR (corner, -3.0, 0.5);
    // One octave up, a first-order low-pass would be about 7 dB down, which meets this bound.
    EXPECT_LT (gainDb (7700), corner - 3.0);
}
