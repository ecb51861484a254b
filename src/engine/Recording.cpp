/*
 * Starts and stops recording to disk, and plays a sample preview on top of the output. Writers and
 * previews are exchanged under the engine lock, while the old ones are destroyed after it is
 * released. setPreview sets the range, and mixAudition moves through it block by block.
 */
#include "engine/Engine.h"
#include "engine/WavWriter.h"

namespace korvel
{
bool Engine::startRecording (const juce::File& file)
{
    // Created before the swap, so a failure leaves a running recording untouched.
    auto fileWriter = createWavWriter (file, sampleRate.load());
    if (fileWriter == nullptr)
        return false;
    // The threaded writer takes ownership of the released file writer.
    auto next = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (fileWriter.release(), writerThread, 262144);
    {
        const juce::ScopedLock sl (lock);
        std::swap (writer, next);
        writeFailed = false;
    }
    // A recording that was running ends here: its deletion flushes to disk, never under the lock.
    return true;
}

void Engine::stopRecording()
{
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> ending;
    {
        const juce::ScopedLock sl (lock);
        ending = std::move (writer);
    }
    // Deleting it flushes the queue and closes the file: never under the lock.
}

void Engine::setPreview (std::shared_ptr<SampleData> data, float startFraction, float endFraction)
{
    startFraction = clamp01 (startFraction);
    endFraction = clamp01 (endFraction);
    // NaN is the only value unequal to itself; the whole sample then plays.
    if (! (startFraction == startFraction)) startFraction = 0.0f; // NaN
    if (! (endFraction == endFraction)) endFraction = 1.0f;
    {
        const juce::ScopedLock sl (lock);
        std::swap (audition, data);
        auditionProgress = -1.0f;
        if (audition != nullptr)
        {
            // With 1000 frames, fractions 0.25 and 0.5 play frames 250 to 500. An end at or before
            // the start plays nothing.
            const double length = audition->audio.getNumSamples();
            auditionPosition = auditionStart = length * startFraction;
            auditionEnd = length * endFraction;
        }
    }
    // The previous data (now in `data`) is released here, after the lock.
}

void Engine::mixAudition (float* const* outputs, int numOutputs, int n)
{
    const juce::ScopedLock sl (lock);
    if (audition == nullptr || auditionPosition >= auditionEnd)
        return;
    const auto& data = *audition;
    const int length = data.audio.getNumSamples();
    const int channels = std::min ({ numOutputs, 2, data.audio.getNumChannels() });
    const double sourceRate = data.sourceRate;
    // A 44.1 kHz sample on a 48 kHz device advances 0.91875 source frames per output frame.
    const double stepPerFrame = sourceRate / sampleRate.load();
    const double edge = 0.008 * sourceRate; // 8 ms fades at both ends
    for (int i = 0; i < n && auditionPosition < auditionEnd; ++i)
    {
        // The nearer end sets the fade, so the first frame is silent and a range under 16 ms never
        // reaches full gain.
        const float fade = clamp01 ((float) (std::min (auditionEnd - auditionPosition, auditionPosition - auditionStart) / edge));
        const float gain = smoothstep (fade) * map.volume * 0.44f * data.gain;
        const int frame = std::min (length - 1, (int) auditionPosition);
        // The limit applies to the sum, so it also holds down what was already in the output.
        for (int c = 0; c < channels; ++c)
            if (outputs[c] != nullptr)
                outputs[c][i] = juce::jlimit (-0.95f, 0.95f, outputs[c][i] + gain * data.audio.getSample (c, frame));
        auditionPosition += stepPerFrame;
    }
    // Progress is measured against the whole sample, not the chosen range; -1 means nothing is
    // playing.
    auditionProgress = auditionPosition >= auditionEnd ? -1.0f : (float) (auditionPosition / length);
}
}
