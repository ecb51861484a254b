#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <memory>

namespace korvel
{
struct Studio;

// One pending export of the recent master: up to two minutes of audio and the session of the
// map at capture time.
struct RecentCapture
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    std::unique_ptr<juce::XmlElement> session;

    // Copies the engine's recent master and the session; false when nothing was played.
    bool take (Studio& studio);
    // Writes the WAV and the session beside it (a background task); returns the status text.
    juce::String keep (const juce::File& file);
    // Where keep writes the audio for a chosen file; the session goes beside it as ".korvel".
    static juce::File exportFile (const juce::File& chosen);

    static constexpr int chunkFrames = 16384; // frames per write
};
}
