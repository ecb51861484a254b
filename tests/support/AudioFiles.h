/*
 * Builds audio buffers from a function of channel and frame and writes buffers out as audio files,
 * taking the channel count and length from the buffer itself.
 */
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <memory>

namespace korvel::test
{
// Writes the buffer as an audio file of the format; false when the format refuses it.
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                        double rate, int bits)
{
    // FileOutputStream appends to an existing file, so an old one would otherwise stay in front of
    // the new data.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    // A refused format leaves the stream with its unique_ptr, which closes it; the writer takes
    // ownership only on success.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, audio, rate, bits);
}

inline juce::AudioBuffer<float> filled (int channels, int frames,
                                        const std::function<float (int channel, int frame)>& value)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, value (c, i));
    return audio;
}
}
