#pragma once
#include "engine/SampleData.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace korvel
{
struct NodeParams;
struct SampleEntry;

constexpr juce::int64 minSampleFrames = 64;
constexpr juce::int64 maxSampleFrames = 24000000; // about 192 MB of stereo floats

// Decodes a whole audio file into stereo SampleData (a mono file fills both channels,
// non-finite samples become 0) with its loudness gain. On failure returns null and puts
// the status text into `error`.
std::shared_ptr<SampleData> decodeAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                                             juce::String& error);
// The same from an open reader; null means there is none.
std::shared_ptr<SampleData> decodeAudio (juce::AudioFormatReader* reader, juce::String& error);
// min(0.21 / RMS, 1.15 / peak, 4): RMS of the louder channel, peak over both.
float loudnessGain (const juce::AudioBuffer<float>& audio);
// The sampler settings that a library entry's analysis suggests for its file.
void applySampleEntry (NodeParams& params, const SampleEntry& entry);
}
