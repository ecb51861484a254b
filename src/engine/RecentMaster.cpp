/*
 * Keeps the latest master audio in a stereo ring, together with a coarse peak overview, and copies
 * the last two minutes out on request. The running frame count gives both the ring position and
 * the overview entry. A copy takes the lock one chunk at a time, so writing can go on in between.
 */
#include "engine/RecentMaster.h"
#include <cmath>

namespace korvel
{
void RecentMaster::prepare (double rate)
{
    // Makes a copyRecent that is still running give up, since its frame positions no longer apply.
    generation += 1;
    written = 0;
    std::fill (std::begin (overview), std::end (overview), 0.0f);
    hop = std::max (1, (int) std::lround (rate / 5.0));
    // The 4 s beyond the 120 s copied give a running copy room before the writer overtakes it.
    const int size = (int) std::lround (124.0 * rate);
    if (ring.getNumSamples() != size || ring.getNumChannels() != 2)
        ring.setSize (2, size);
}

void RecentMaster::write (const juce::AudioBuffer<float>& bus, int n)
{
    const int size = ring.getNumSamples();
    if (size == 0 || n <= 0)
        return;
    // Splits the block where the ring wraps; n must not exceed the ring size.
    const int p = (int) (written % size);
    const int first = std::min (size - p, n);
    for (int c = 0; c < 2; ++c)
    {
        ring.copyFrom (c, p, bus, c, 0, first);
        if (first < n)
            ring.copyFrom (c, 0, bus, c, first, n - first);
    }

    for (int k = 0; k < n;)
    {
        const int64_t f = written + k;
        const int entry = (int) ((f / hop) % overviewSize);
        const int offsetInEntry = (int) (f % hop);
        // Stops at the entry's border, 9600 frames apart at 48 kHz, so no peak covers two entries.
        const int chunk = std::min (n - k, hop - offsetInEntry);
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            auto range = juce::FloatVectorOperations::findMinAndMax (bus.getReadPointer (c, k), chunk);
            peak = std::max (peak, std::max (std::abs (range.getStart()), std::abs (range.getEnd())));
        }
        overview[entry] = offsetInEntry == 0 ? peak : std::max (overview[entry], peak);
        k += chunk;
    }
    written += n;
}

bool RecentMaster::copyRecent (juce::AudioBuffer<float>& capture, double& rate, juce::CriticalSection& lock,
                               const std::atomic<double>& sampleRate) const
{
    int64_t total;
    int startGeneration, size;
    {
        const juce::ScopedLock sl (lock);
        rate = sampleRate.load();
        total = written;
        startGeneration = generation;
        size = ring.getNumSamples();
    }
    const int64_t m = std::min ((int64_t) (rate * 120.0), total);
    if (m <= 0 || size <= 0)
        return false;
    capture.setSize (2, (int) m);
    const int64_t a = total - m;
    for (int64_t e = 0; e < m;)
    {
        const juce::ScopedLock sl (lock);
        // Fails once the next frame to copy has been overwritten, which happens when more than
        // size frames have been written since it.
        if (generation != startGeneration || (int64_t) size < written - e - a)
            return false;
        const int position = (int) ((a + e) % size);
        const int d = (int) std::min<int64_t> (size - position, std::min<int64_t> (m - e, chunkFrames));
        for (int c = 0; c < 2; ++c)
            capture.copyFrom (c, (int) e, ring, c, position, d);
        e += d;
    }
    return true;
}
}
