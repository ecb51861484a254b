/*
 * Saves what was just played, together with the session that made it. take must succeed first,
 * since it copies the audio and session that keep later writes without touching the engine.
 */
#include "map/RecentCapture.h"
#include "engine/WavWriter.h"
#include "map/Studio.h"
#include "platform/Folders.h"

namespace korvel
{
bool RecentCapture::take (Studio& studio)
{
    auto& engine = studio.engine;
    if (! engine.recent.copyRecent (audio, sampleRate, engine.lock, engine.sampleRate))
        return false;
    session = studio.createSessionXml();
    return true;
}

juce::File RecentCapture::exportFile (const juce::File& chosen)
{
    // The loop tests the session name too: if "a.korvel" exists, "a.wav" gives way to "a
    // take.wav", and so on until both names are free.
    auto wav = folders::freshSibling (chosen, "wav");
    // The session goes beside the audio under the same name: never over an older one.
    while (wav.withFileExtension ("korvel").exists())
        wav = wav.getParentDirectory().getNonexistentChildFile (wav.getFileNameWithoutExtension() + " take", ".wav",
                                                                false);
    return wav;
}

juce::String RecentCapture::keep (const juce::File& file)
{
    const auto wav = exportFile (file);
    auto writer = createWavWriter (wav, sampleRate);
    if (writer == nullptr)
        return "Cannot create audio file";
    const int frames = audio.getNumSamples();
    // The last block is cut to what remains: 40000 frames go out as 16384, 16384 and 7232.
    for (int start = 0; start < frames; start += chunkFrames)
        if (! writer->writeFromAudioSampleBuffer (audio, start, std::min (chunkFrames, frames - start)))
            return "Audio export incomplete"; // the writer closes on the way out
    writer.reset(); // flushes and closes the file
    // The audio is already complete here, so a failed session save still leaves the WAV.
    if (session == nullptr || ! session->writeTo (wav.withFileExtension ("korvel")))
        return "WAV written, session save failed";
    return "Kept " + juce::String (frames / sampleRate, 1) + " s + session   /   " + wav.getFileName();
}
}
