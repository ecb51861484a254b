#include "engine/WavWriter.h"

namespace korvel
{
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double rate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return nullptr;
    // FileOutputStream appends; a recording always starts a fresh file.
    if (! stream->setPosition (0) || stream->truncate().failed())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    return writer;
}
}
