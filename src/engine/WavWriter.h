#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace korvel
{
// A 24-bit stereo WAV writer that replaces the file; null when it cannot be opened.
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double rate);
}
