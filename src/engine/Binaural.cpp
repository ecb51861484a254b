#include "engine/Binaural.h"
#include "map/document/Node.h"
#include "map/document/Units.h"
#include "map/document/Vocabulary.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fftw3.h>
#include <mutex>
#if KORVEL_HAS_RESOURCES
 #include "KorvelData.h"
#endif

// The convolution is the engine's largest fixed cost: it is also built for AVX2
// (KORVEL_VECTOR_CLONES). Each accumulator takes its terms in the same order at any vector width.

namespace korvel
{
struct FftPlans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

namespace
{
constexpr int tableTaps = 128;      // per ear, at 44100 Hz
constexpr int sincReach = 12;       // source taps each side of the centre
constexpr double pi = 3.14159265358979323846;

int rowStart (int row)
{
    return row == 0 ? 0 : 37 * row - 6;
}

// The built-in table: directions x taps x (left, right), int16 little-endian.
const uint8_t* tableBytes()
{
#if KORVEL_HAS_RESOURCES
    if (KorvelData::Kemar_binSize == HrtfSet::directionCount * tableTaps * 2 * 2)
        return reinterpret_cast<const uint8_t*> (KorvelData::Kemar_bin);
#endif
    return nullptr;
}

int tableValue (const uint8_t* table, int direction, int tap, int ear)
{
    const uint8_t* p = table + ((direction * tableTaps + tap) * 2 + ear) * 2;
    return (int16_t) (uint16_t) (p[0] | (p[1] << 8));
}

// out += first x w1 + second x w2 over n taps.
KORVEL_VECTOR_INLINE void blendInto (float* __restrict out, const float* first, const float* second, float w1, float w2,
                                    int n)
{
    for (int k = 0; k < n; ++k)
        out[k] += first[k] * w1 + second[k] * w2;
}

constexpr int lane = 8;   // floats per vector, widest target

// One ear's taps with zeros around them, so every input of a block runs over the same whole
// vectors: a zero tap adds nothing to an accumulator.
struct PaddedTaps
{
    alignas (32) float values[lane + HrtfSet::maxTaps + 2 * lane];
    float* taps() { return values + lane; }

    void set (const float* source, int count)
    {
        std::fill (values, values + lane, 0.0f);
        std::copy (source, source + count, taps());
        std::fill (taps() + count, values + std::size (values), 0.0f);
    }
};

constexpr int wholeVectors (int count)
{
    return (count + lane - 1) / lane * lane;
}

constexpr int block = 8;   // inputs per pass over the taps: the most that stay in registers

// Adds y[t0..t0+B) convolved with h into acc, keeping the B inputs in registers. Each
// accumulator still takes its terms in the order of t, as a plain loop over t would.
template <int B>
inline void convolveBlock (const float* __restrict y, int t0, const float* __restrict h, int span,
                           float* __restrict acc)
{
    float v[B];
    for (int j = 0; j < B; ++j)
        v[j] = y[t0 + j];
    float* __restrict out = acc + t0;
    for (int k = 0; k < span; ++k)
    {
        float a = out[k];
        for (int j = 0; j < B; ++j)
            a += v[j] * h[k - j];
        out[k] = a;
    }
}

// The blocks' whole vectors reach past the taps, still inside the accumulators.
static_assert (BinauralState::accumulatorSize
               >= BinauralState::maxPiece - block + wholeVectors (HrtfSet::maxTaps + block - 1));

// Adds y convolved with both ears' responses (padded, taps long) into the accumulators.
KORVEL_VECTOR_CLONES
void convolveInto (const float* __restrict y, int n, const float* __restrict hLeft, const float* __restrict hRight,
                   int taps, float* __restrict accLeft, float* __restrict accRight)
{
    int t = 0;
    for (const int span = wholeVectors (taps + block - 1); t + block <= n; t += block)
    {
        convolveBlock<block> (y, t, hLeft, span, accLeft);
        convolveBlock<block> (y, t, hRight, span, accRight);
    }
    for (const int span = wholeVectors (taps); t < n; ++t)
    {
        convolveBlock<1> (y, t, hLeft, span, accLeft);
        convolveBlock<1> (y, t, hRight, span, accRight);
    }
}

// FFTW's planner is not thread-safe: plans are made once per size, under a lock, and kept for the
// life of the process; executing one on any thread is safe. FFTW_ESTIMATE picks the same plan
// every time, so a render repeats bit for bit.
const FftPlans& plansFor (int size)
{
    static std::mutex planning;
    static FftPlans plans[2]; // 512, 1024
    const std::lock_guard<std::mutex> hold (planning);
    FftPlans& p = plans[size == 512 ? 0 : 1];
    if (p.forward == nullptr)
    {
        float* real = fftwf_alloc_real ((size_t) size);
        fftwf_complex* complex = fftwf_alloc_complex ((size_t) size / 2 + 1);
        p.forward = fftwf_plan_dft_r2c_1d (size, real, complex, FFTW_ESTIMATE);
        p.inverse = fftwf_plan_dft_c2r_1d (size, complex, real, FFTW_ESTIMATE);
        fftwf_free (complex);
        fftwf_free (real);
    }
    return p;
}

// Both ears' sums += x times their blend of four spectra, bin by bin, in one pass: each blend as
// blendInto builds it from zero, pair by pair, then the complex product. All interleaved
// (re, im). Lane by lane: the same bits at any width.
KORVEL_VECTOR_CLONES
void multiplyBlendedInto (const float* __restrict x, const float* const* near, const float* const* far,
                          const float* weight, float* __restrict sumLeft, float* __restrict sumRight, int bins)
{
    const float* __restrict l0 = near[0];
    const float* __restrict l1 = near[1];
    const float* __restrict l2 = near[2];
    const float* __restrict l3 = near[3];
    const float* __restrict r0 = far[0];
    const float* __restrict r1 = far[1];
    const float* __restrict r2 = far[2];
    const float* __restrict r3 = far[3];
    const float w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3];
    for (int k = 0; k < 2 * bins; k += 2)
    {
        float h[2], g[2];
        for (int j = 0; j < 2; ++j)
        {
            h[j] = (0.0f + (l0[k + j] * w0 + l1[k + j] * w1)) + (l2[k + j] * w2 + l3[k + j] * w3);
            g[j] = (0.0f + (r0[k + j] * w0 + r1[k + j] * w1)) + (r2[k + j] * w2 + r3[k + j] * w3);
        }
        sumLeft[k] += x[k] * h[0] - x[k + 1] * h[1];
        sumLeft[k + 1] += x[k] * h[1] + x[k + 1] * h[0];
        sumRight[k] += x[k] * g[0] - x[k + 1] * g[1];
        sumRight[k + 1] += x[k] * g[1] + x[k + 1] * g[0];
    }
}

// Adds both inputs convolved with their directions' responses into the accumulators through one
// transform per input and one back per ear: the responses are blended as spectra, which is the
// same sum as blending the taps.
KORVEL_VECTOR_CLONES
void convolveByFft (const HrtfSet& hrtf, const float* const* inputs, const float* directions, float elevation, int n,
                    float* accLeft, float* accRight)
{
    const int size = hrtf.fftSize, bins = hrtf.bins;
    const FftPlans* plans = hrtf.plans;
    alignas (64) float frame[HrtfSet::maxFftSize];
    alignas (64) float spectrum[2 * HrtfSet::maxBins];
    alignas (64) float sums[2][2 * HrtfSet::maxBins];
    std::fill (sums[0], sums[0] + 2 * bins, 0.0f);
    std::fill (sums[1], sums[1] + 2 * bins, 0.0f);
    for (int input = 0; input < 2; ++input)
    {
        std::copy (inputs[input], inputs[input] + n, frame);
        std::fill (frame + n, frame + size, 0.0f);
        fftwf_execute_dft_r2c (plans->forward, frame, reinterpret_cast<fftwf_complex*> (spectrum));
        hrtf.multiplyBlended (directions[input], elevation, spectrum, sums[0], sums[1]);
    }
    const int reach = n + hrtf.taps - 1;
    for (int ear = 0; ear < 2; ++ear)
    {
        fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (sums[ear]), frame);
        float* acc = ear == 0 ? accLeft : accRight;
        for (int k = 0; k < reach; ++k)
            acc[k] += frame[k];
    }
}
}

void HrtfSet::prepare (double rate)
{
    if (rate == preparedRate)
        return;
    taps = 0;
    fftSize = 0;
    bins = 0;
    spectra.clear();
    preparedRate = rate;
    const uint8_t* table = tableBytes();
    if (rate < 22050.0 || rate > 192000.0 || table == nullptr)
        return;

    const int T = (int) std::ceil (tableTaps * rate / 44100.0);
    entries.resize (directionCount);

    // Windowed sinc: the weights depend only on the output tap, so they serve every response.
    const double b = 44100.0 / rate;
    const double d = std::min (rate / 44100.0, 1.0);
    struct TapWeights
    {
        int first = 0, count = 0;
        double w[2 * sincReach + 1] {};
    };
    std::vector<TapWeights> weights ((size_t) T);
    for (int i = 0; i < T; ++i)
    {
        const int c = (int) (i * b);
        TapWeights& tw = weights[(size_t) i];
        tw.first = std::max (0, c - sincReach);
        const int last = std::min (c + sincReach, tableTaps - 1);
        tw.count = std::max (0, last - tw.first + 1);
        for (int j = tw.first; j <= last; ++j)
        {
            const double x = (i * b - j) * pi;
            const double xd = x * d;
            const double sinc = std::abs (xd) < 1.0e-10 ? 1.0 : std::sin (xd) / xd;
            tw.w[j - tw.first] = (0.5 + 0.5 * std::cos (x / 13.0)) * b * d * sinc / 32768.0;
        }
    }

    for (int e = 0; e < directionCount; ++e)
        for (int ear = 0; ear < 2; ++ear)
        {
            float* out = ear == 0 ? entries[(size_t) e].left : entries[(size_t) e].right;
            for (int i = 0; i < T; ++i)
            {
                const TapWeights& tw = weights[(size_t) i];
                double sum = 0.0;
                for (int j = 0; j < tw.count; ++j)
                    sum += tableValue (table, e, tw.first + j, ear) * tw.w[j];
                out[i] = (float) sum;
            }
            std::fill (out + T, out + maxTaps, 0.0f);
        }
    taps = T;

    fftSize = 512;
    while (fftSize < BinauralState::maxPiece + T - 1)
        fftSize *= 2;
    jassert (fftSize <= maxFftSize);
    bins = fftSize / 2 + 1;
    const FftPlans& made = plansFor (fftSize);
    plans = &made;
    spectra.assign ((size_t) directionCount * 2 * 2 * (size_t) bins, 0.0f);
    float* frame = fftwf_alloc_real ((size_t) fftSize);
    fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) bins);
    for (int e = 0; e < directionCount; ++e)
        for (int ear = 0; ear < 2; ++ear)
        {
            const float* source = ear == 0 ? entries[(size_t) e].left : entries[(size_t) e].right;
            for (int i = 0; i < fftSize; ++i)
                frame[i] = i < T ? source[i] / (float) fftSize : 0.0f;
            fftwf_execute_dft_r2c (made.forward, frame, spectrum);
            std::memcpy (spectra.data() + (size_t) (2 * e + ear) * 2 * (size_t) bins, spectrum,
                         sizeof (float) * 2 * (size_t) bins);
        }
    fftwf_free (spectrum);
    fftwf_free (frame);
}

HrtfSet::Blend HrtfSet::blendFor (float azimuthDegrees, float elevationDegrees) const
{
    const float az = std::isfinite (azimuthDegrees) ? std::remainder (azimuthDegrees, 360.0f) : 0.0f;
    const float el = std::isfinite (elevationDegrees) ? elevationDegrees : 0.0f;
    const float c = std::clamp (el / 10.0f + 3.0f, 0.0f, 6.0f);
    const int lowerRow = std::min ((int) std::floor (c), 5);
    const float upperWeight = c - (float) lowerRow;
    Blend blend;
    blend.mirrored = az < 0.0f;   // the left side: the right side's responses, ears swapped
    const float a = std::abs (az);

    for (int row = lowerRow; row <= lowerRow + 1; ++row)
    {
        const int i = 2 * (row - lowerRow);
        const float rowWeight = row == lowerRow ? 1.0f - upperWeight : upperWeight;
        const bool coarse = row == 0 || row == 6;
        const float g = a / (coarse ? 6.0f : 5.0f);
        const int f = std::min ((int) std::floor (g), coarse ? 29 : 35);
        blend.entry[i] = rowStart (row) + f;
        blend.entry[i + 1] = rowStart (row) + f + 1;
        blend.weight[i] = rowWeight * (1.0f - (g - (float) f));
        blend.weight[i + 1] = rowWeight * (g - (float) f);
    }
    return blend;
}

void HrtfSet::interpolate (float azimuthDegrees, float elevationDegrees, float* out) const
{
    const int T = taps;
    float* outLeft = out;
    float* outRight = out + maxTaps;
    std::fill (outLeft, outLeft + T, 0.0f);
    std::fill (outRight, outRight + T, 0.0f);
    if (T == 0)
        return;

    const Blend blend = blendFor (azimuthDegrees, elevationDegrees);
    for (int i = 0; i < 4; i += 2)
    {
        const Entry& first = entries[(size_t) blend.entry[i]];
        const Entry& second = entries[(size_t) blend.entry[i + 1]];
        const float w1 = blend.weight[i], w2 = blend.weight[i + 1];
        const bool m = blend.mirrored;
        blendInto (outLeft, m ? first.right : first.left, m ? second.right : second.left, w1, w2, T);
        blendInto (outRight, m ? first.left : first.right, m ? second.left : second.right, w1, w2, T);
    }
}

void HrtfSet::multiplyBlended (float azimuthDegrees, float elevationDegrees, const float* x, float* left,
                               float* right) const
{
    if (bins == 0)
        return;
    const Blend blend = blendFor (azimuthDegrees, elevationDegrees);
    const int near = blend.mirrored ? 1 : 0, far = 1 - near;
    const float* nearSpectra[4];
    const float* farSpectra[4];
    for (int i = 0; i < 4; ++i)
    {
        nearSpectra[i] = spectrum (blend.entry[i], near);
        farSpectra[i] = spectrum (blend.entry[i], far);
    }
    multiplyBlendedInto (x, nearSpectra, farSpectra, blend.weight, left, right, bins);
}

bool BinauralState::start (const HrtfSet& hrtf, int n, const NodeParams& P, bool on, float pan, Run& run)
{
    if (hrtf.taps == 0 || (! on && mix == 0.0f))
        return false;
    jassert (n >= 0 && n <= maxPiece);
    const double rate = hrtf.preparedRate;

    // Direction and distance glide (135 ms), except on first use, where they start at the target.
    const float s = mix == 0.0f ? 1.0f : (float) (1.0 - std::exp (-n / (0.135 * rate)));
    const float target = azimuthDegrees (P.azimuth) + (pan - 0.5f) * 86.0f;
    azimuth = std::remainder (azimuth + s * std::remainder (target - azimuth, 360.0f), 360.0f);
    elevation += (elevationDegrees (P.elevation) - elevation) * s;
    distance += (P.distance - distance) * s;
    spread += (P.width * 24.0f + 6.0f - spread) * s;

    // A lift below 78 Hz and a top end from 16.8 kHz (near) down to 3.5 kHz (far).
    run.airCoefficient = (float) (1.0 - std::exp (-2.0 * pi * (16800.0 - 13300.0 * distance) / rate));
    run.lowCoefficient = (float) (1.0 - std::exp (-490.08847 / rate));
    run.level = 0.54f / (0.58f * distance + 1.0f);
    run.low = vmath::pair (lowLeft, lowRight);
    run.air = vmath::pair (airLeft, airRight);
    return true;
}

KORVEL_VECTOR_CLONES
void BinauralState::finish (const HrtfSet& hrtf, const Run& run, float* left, float* right, const float* yLeft,
                            const float* yRight, int n, bool on)
{
    // Decaying filter states and tails must not reach the slow denormal path of the convolution.
    const juce::ScopedNoDenormals noDenormals;
    const int T = hrtf.taps;
    const double rate = hrtf.preparedRate;
    n = std::clamp (n, 0, maxPiece);
    lowLeft = run.low[0];
    lowRight = run.low[1];
    airLeft = run.air[0];
    airRight = run.air[1];

    // The left input at azimuth - spread, the right at azimuth + spread, into both ears.
    if (hrtf.fftSize > 0 && n >= hrtf.fftFrom)
    {
        // Long pieces: a transform costs less than the taps times the frames.
        const float* inputs[2] { yLeft, yRight };
        const float directions[2] { azimuth - spread, azimuth + spread };
        convolveByFft (hrtf, inputs, directions, elevation, n, accumulatorLeft, accumulatorRight);
    }
    else
    {
        alignas (32) float responses[2 * HrtfSet::maxTaps];
        PaddedTaps earLeft, earRight;
        for (auto [y, direction] : { std::pair { yLeft, azimuth - spread }, { yRight, azimuth + spread } })
        {
            hrtf.interpolate (direction, elevation, responses);
            earLeft.set (responses, T);
            earRight.set (responses + HrtfSet::maxTaps, T);
            convolveInto (y, n, earLeft.taps(), earRight.taps(), T, accumulatorLeft, accumulatorRight);
        }
    }

    // Crossfade between the stereo input and the binaural rendering over 55 ms.
    const float step = (float) (1.0 / (0.055 * rate));
    const bool settled = on && mix == 1.0f;   // stays at 1, where smoothstep is 1
    for (int t = 0; t < n; ++t)
    {
        float v = 1.0f;
        if (! settled)
        {
            mix = clamp01 (on ? mix + step : mix - step);
            v = smoothstep (mix);
        }
        left[t] += (accumulatorLeft[t] - left[t]) * v;
        right[t] += (accumulatorRight[t] - right[t]) * v;
    }

    std::memmove (accumulatorLeft, accumulatorLeft + n, sizeof (float) * (size_t) T);
    std::memmove (accumulatorRight, accumulatorRight + n, sizeof (float) * (size_t) T);
    std::memset (accumulatorLeft + T, 0, sizeof (float) * (size_t) n);
    std::memset (accumulatorRight + T, 0, sizeof (float) * (size_t) n);
    if (mix == 0.0f)
        *this = BinauralState {};
}

void BinauralState::render (const HrtfSet& hrtf, float* left, float* right, int n, const NodeParams& P, bool on,
                            float pan)
{
    n = std::clamp (n, 0, maxPiece);
    Run run;
    if (! start (hrtf, n, P, on, pan, run))
        return;
    alignas (32) float yLeft[maxPiece];
    alignas (32) float yRight[maxPiece];
    {
        const juce::ScopedNoDenormals noDenormals;
        for (int t = 0; t < n; ++t)
        {
            const vmath::Pair y = run.filter (vmath::pair (left[t], right[t]));
            yLeft[t] = y[0];
            yRight[t] = y[1];
        }
    }
    finish (hrtf, run, left, right, yLeft, yRight, n, on);
}
}
