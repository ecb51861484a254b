/*
 * Renders audio, drives generation jobs and checks maps for the self tests, writing the findings
 * to a shared report. Audio checks all go through renderBlock, which calls a replaceable render
 * function and reduces each block to one peak. Generation runs synchronously: a job is started,
 * stepped by stepUntilIdle within a bounded number of steps, and its status is logged. The free
 * functions at the end need no studio: they save images, step jobs and measure the tamer and a
 * reference filter with sine tones.
 */
#include "selftest/Measures.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "selftest/Report.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel
{
Measures::Measures (Studio& owner, const juce::File& reportFile, const juce::File& imageFolder)
    : studio (owner), report (reportFile), folder (imageFolder)
{
    // The function captures this object's address, so a copied or moved Measures would still
    // render through the old one. It is always handed two channels.
    render = [this] (float* const* channels, int frames) { studio.engine.render (channels, 2, frames); };
}

// Renders one block and returns its peak over both channels. A negative or too large frame count
// becomes the whole buffer. The first NaN or infinite sample gives infinity, which no upper limit
// lets through.
float Measures::renderBlock (int frames)
{
    if (frames < 0 || frames > block.getNumSamples())
        frames = block.getNumSamples();
    // The write pointers also clear the buffer's is-clear flag.
    auto* const* channels = block.getArrayOfWritePointers();
    render (channels, frames);
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const float x = channels[c][i];
            if (! std::isfinite (x))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (x));
        }
    return peak;
}

// Stops at the first block above the limit and returns -1 without a peak line in the report.
// Infinity from renderBlock ends it the same way.
float Measures::renderPeak (int blocks)
{
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        const float blockPeak = renderBlock();
        if (blockPeak > loudest)
            return -1.0f;
        peak = std::max (peak, blockPeak);
    }
    reportLine (report, "Peak " + juce::String (peak, 5));
    return peak;
}

bool Measures::peakCheck (int blocks)
{
    // One comparison covers both failures, since the -1 for a block that is too loud is below the
    // threshold, just as silence is.
    return renderPeak (blocks) > audible;
}

// Renders all 500 blocks even after a bad one, so the measured time always covers the same amount
// of audio. The time is only reported. The verdict rests on the peak, and an infinite peak fails
// the upper limit.
bool Measures::renderCheck()
{
    constexpr int blocks = 500;
    const double started = juce::Time::getMillisecondCounterHiRes();
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
        peak = std::max (peak, renderBlock());
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    const double seconds = blocks * block.getNumSamples() / studio.engine.sampleRate.load();
    reportLine (report, "Peak " + juce::String (peak, 5) + " / render " + juce::String (elapsed, 1) + " ms for "
                            + juce::String (seconds, 2) + "s");
    return peak > audible && peak < loudest;
}

// The status is logged whether or not the job succeeded, so the report also says how a failed run
// ended.
bool Measures::generateAndLog (ClusterGenerator& job, const Palette& palette, int mode)
{
    job.start (palette, mode);
    const bool succeeded = stepGenerationToEnd (job);
    reportLine (report, studio.status);
    return succeeded;
}

// Compares each pair of nodes once and counts the nodes of each cluster in the same pass. Centres
// must be at least 69 apart: an offset of 50 by 50 is 70.7 and passes, 40 by 50 is 64.0 and fails.
// The first overlap ends the check before any size is judged.
bool Measures::checkClusterSizes (const LiveMap& map, const Palette& palette)
{
    std::map<int, int> sizes;
    for (size_t i = 0; i < map.nodes.size(); ++i)
    {
        const auto& p = map.nodes[i].p;
        ++sizes[p.group];
        for (size_t j = 0; j < i; ++j)
        {
            const auto& q = map.nodes[j].p;
            if (std::hypot (p.x - q.x, p.y - q.y) < 69.0f)
            {
                reportLine (report, "Nodes " + juce::String (q.id) + " and " + juce::String (p.id) + " overlap in "
                                        + clusterName (q.group) + " and " + clusterName (p.group));
                return false;
            }
        }
    }

    // The range widens with complexity: 6 to 8 nodes at 0, 7 to 12 at 0.56 and 10 to 15 at 1.
    const float c = palette.complexity;
    const int lowest = nearest (4.0f * c * c) + 6;
    const int highest = nearest (7.0f * c) + 8;
    for (const auto& [cluster, size] : sizes)
        if (size < lowest || size > highest)
        {
            reportLine (report, clusterName (cluster) + " holds " + juce::String (size) + " nodes, not "
                                    + juce::String (lowest) + " to " + juce::String (highest));
            return false;
        }
    reportLine (report, juce::String (lowest) + " to " + juce::String (highest) + " nodes per cluster / no overlaps");
    return true;
}

// Counts nodes, not clusters, whose name differs from the baseline. The baseline is not const
// because looking up a cluster it lacks inserts an entry.
int Measures::countNewPatches (std::map<int, juce::String>& baseline)
{
    int changed = 0;
    for (const auto& node : studio.map.nodes)
        if (node.isOmnisphere() && displayName (node) != baseline[node.p.group])
            ++changed;
    reportLine (report, juce::String (changed) + " new patches");
    return changed;
}

bool Measures::saveImagePng (const juce::Image& image, const juce::String& name)
{
    juce::PNGImageFormat png;
    return saveImage (image, folder.getChildFile (name + ".png"), png);
}

bool saveImage (const juce::Image& image, const juce::File& file, juce::ImageFileFormat& format)
{
    juce::FileOutputStream stream (file, 16384);
    // JUCE opens an existing file for appending, so the stream goes back to the start and cuts off
    // the old content there. Without this, a new image would land behind the old one.
    if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk())
        return false;
    if (! format.writeImageToStream (image, stream))
        return false;
    // Flushed before the status is read, since the last bytes may still sit in the 16384-byte
    // buffer and fail only when written.
    stream.flush();
    return stream.getStatus().wasOk();
}

// Two separate budgets bound the loop, and each pass spends from one. A fresh job of 20 clusters
// gets 21 build steps. While a commit waits, each pass sleeps at least 1 ms, so the waiting budget
// lasts at least about twice the fade. A job still busy after that is cancelled and counts as
// failed.
bool stepUntilIdle (ClusterGenerator& job, const std::function<void()>& step)
{
    // A run builds one cluster per step, then waits its fade for the commit: a run still busy
    // after that would never end.
    int builds = job.count - job.nextIndex + 1;
    int waits = 2 * (int) ClusterGenerator::fadeMs;
    while (job.busy && (job.commitTime > 0.0 ? waits-- : builds--) > 0)
    {
        step();
        if (job.busy && job.commitTime > 0.0)
            juce::Thread::sleep (1); // a commit waiting for its fade: step again once the time has come
    }
    if (job.busy)
    {
        job.cancel ("Generation did not finish / Live map unchanged");
        return false;
    }
    return job.succeeded;
}

bool stepGenerationToEnd (ClusterGenerator& job)
{
    return stepUntilIdle (job, [&job] { job.step (false); });
}

// Gain in dB against a full-scale sine, whose mean square is 0.5: half the power comes out as
// -3.01. Only the last 60 blocks are summed, so the tamer can settle first, and the fixed divisor
// requires at least 60 blocks. The phase starts at zero in each call, while the tamer keeps its
// state.
double sineGainDb (ResonanceTamer& tamer, double frequency, int blocks)
{
    constexpr int n = 256;
    constexpr int measured = 60;
    float left[n], right[n];
    double sum = 0.0;
    int64_t t = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < n; ++i, ++t)
            left[i] = right[i] = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / 48000.0);
        tamer.process (left, right, n, 1.0f);
        if (b >= blocks - measured)
            for (float x : left)
                sum += (double) x * x;
    }
    return 10.0 * std::log10 (sum / (measured * n * 0.5));
}

// Computes the RMS that a low-pass at 1800 Hz should give for a full-scale sine, as a reference
// worked out apart from the engine. Well below the cutoff the result is near 0.707. At 1800 Hz the
// gain is 1 / 1.4128, which gives about 0.5.
double svfLowPassRms (double frequency)
{
    constexpr double rate = 48000.0;
    constexpr int n = 256;
    const float targetG = (float) std::tan (juce::MathConstants<double>::pi * 1800.0 / rate);
    const float targetK = 1.5f - 1.09f * 0.08f;
    // Smoothing per sample with a time constant of 22 ms, or 1056 samples. The 10 blocks left out
    // of the sum are 2560 samples, more than two time constants.
    const float c = 1.0f - (float) std::exp (-1.0 / (0.022 * rate));
    // From a reset: the gain and the wet mix start at their targets, the damping at its reset value.
    float g = targetG, k = 1.414f, wet = 1.0f;
    float s1 = 0.0f, s2 = 0.0f;
    double sum = 0.0;
    int64_t t = 0;
    for (int b = 0; b < 60; ++b)
        for (int i = 0; i < n; ++i, ++t)
        {
            const float x = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / rate);
            k += (targetK - k) * c;
            g += (targetG - g) * c;
            // The band output is solved for the current sample in closed form, so the feedback has
            // no delay of one sample. Both states must be updated only after band and low are
            // known.
            const float band = (s1 + g * (x - s2)) / (1.0f + g * (g + k));
            const float low = s2 + g * band;
            const float y = x + (low - x) * wet;
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            if (b >= 10)
                sum += (double) y * y;
        }
    return std::sqrt (sum / (50.0 * n));
}
}
