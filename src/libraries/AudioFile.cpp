/*
 * Turns audio files into stereo sample data at their source rate, and sets sampler parameters from
 * a library entry. Decoding checks the header before it allocates, then reads, cleans and measures
 * the audio in that order; a failure at any step gives null and a message. The gain is stored
 * beside the samples, which are not scaled by it.
 */
#include "libraries/AudioFile.h"
#include "libraries/SampleLibrary.h"
#include "map/document/Node.h"
#include "platform/RegularFile.h"
#include <cmath>
#include <new>

namespace korvel
{
namespace
{
const juce::String unreadable = "Unsupported or unreadable audio file";

// Rates outside this range are damaged headers, not audio.
constexpr double lowestSourceRate = 1000.0, highestSourceRate = 768000.0;

void zeroNonFinite (juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* x = audio.getWritePointer (c);
        for (int i = 0, n = audio.getNumSamples(); i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}
}

std::shared_ptr<SampleData> decodeAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                                             juce::String& error)
{
    // A FIFO would block the reader for ever, a device never end.
    std::unique_ptr<juce::AudioFormatReader> reader (files::isRegular (file) ? formats.createReaderFor (file) : nullptr);
    return decodeAudio (reader.get(), error);
}

std::shared_ptr<SampleData> decodeAudio (juce::AudioFormatReader* reader, juce::String& error)
{
    // The rate test is written as a negated range so that NaN, which fails both comparisons, is
    // refused too.
    if (reader == nullptr || reader->lengthInSamples < minSampleFrames || reader->numChannels == 0
        || ! (reader->sampleRate >= lowestSourceRate && reader->sampleRate <= highestSourceRate))
    {
        error = unreadable;
        return nullptr;
    }
    if (reader->lengthInSamples > maxSampleFrames)
    {
        error = juce::String::fromUTF8 ("Sample too long \xc2\xb7 24 million frames maximum");
        return nullptr;
    }
    // The cast cannot overflow, as the length has just been limited to 24 million.
    const int frames = (int) reader->lengthInSamples;
    std::shared_ptr<SampleData> data;
    try
    {
        data = std::make_shared<SampleData>();
        data->audio.setSize (2, frames);
    }
    catch (const std::bad_alloc&)
    {
        error = "Could not read sample";
        return nullptr;
    }
    if (! reader->read (&data->audio, 0, frames, 0, true, true))
    {
        error = "Could not read sample";
        return nullptr;
    }
    data->sourceRate = reader->sampleRate;
    // Must come before the gain is measured: one NaN or infinity would spoil the sums behind the
    // RMS.
    zeroNonFinite (data->audio);
    data->gain = loudnessGain (data->audio);
    return data;
}

float loudnessGain (const juce::AudioBuffer<float>& audio)
{
    const int n = audio.getNumSamples();
    double loudest = 0.0;
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer (c);
        // Four partial sums keep the loop fast and the result the same on every run.
        double sums[4] = {};
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                sums[k] += (double) x[i + k] * x[i + k];
                peak = std::max (peak, std::abs (x[i + k]));
            }
        for (; i < n; ++i)
        {
            sums[0] += (double) x[i] * x[i];
            peak = std::max (peak, std::abs (x[i]));
        }
        const double rms = n > 0 ? std::sqrt ((sums[0] + sums[1] + sums[2] + sums[3]) / n) : 0.0;
        loudest = std::max (loudest, rms);
    }
    // The smallest of the three limits wins: an RMS of 0.1 with a peak of 0.5 allows 2.1 and 2.3,
    // so the gain is 2.1. The floors of 0.001 prevent division by zero, and silence gets 4.
    const double gain = std::min ({ 0.21 / std::max (loudest, 0.001), 1.15 / std::max ((double) peak, 0.001), 4.0 });
    return (float) gain;
}

void applySampleEntry (NodeParams& p, const SampleEntry& entry)
{
    if (entry.key > 0)
        p.rootNote = entry.key;
    p.sourceBpm = entry.bpm;
    p.tracking = entry.key > 0 && entry.confidence >= 0.05f;
    // Maps -100 to 100 cents onto 1 to 0, with 0.5 as no correction: 20 cents sharp gives 0.4.
    // Without tracking, fine keeps its value.
    if (p.tracking)
        p.fine = juce::jlimit (0.0f, 1.0f, 0.5f - entry.cents / 200.0f);
    if (entry.loop)
    {
        p.playback = 3;
        p.sync = entry.bpm > 0;
    }
    else if (entry.length < 2.0f)
    {
        p.playback = 2;
        p.attack = 0.0f;
    }
}
}
