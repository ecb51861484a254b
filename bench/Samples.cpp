/*
 * Times the sample side of the engine: importing a large Sononym export, picking from and
 * filtering the resulting library, decoding a long WAV, measuring loudness, and rendering a
 * sampler voice. The library benchmarks build on one another's fixtures: a generated JSON export
 * is written to a temporary folder and imported into one shared library, which the picking and
 * filter passes then only read. These fixtures sit in function-local statics, so they are made on
 * first use and kept for the rest of the process. Each benchmark asks for its data before its
 * timed loop, which keeps that setup out of the figures.
 */
#include "engine/NoteEvent.h"
#include "engine/SampleData.h"
#include "engine/Sampler.h"
#include "libraries/AudioFile.h"
#include "libraries/SampleLibrary.h"
#include "map/document/LiveMap.h"
#include <benchmark/benchmark.h>
#include <cmath>

using namespace korvel;

namespace
{
// Nothing here deletes the folder, so its files outlive the process. DecodeTenMinuteFile relies on
// that to write its WAV once, while the JSON export is written afresh in each process that needs
// it.
juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-bench-samples");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Only a path prefix for the generated entries: no audio is written below it. The path given to
// pickRandom in PickRandomAutomatic100k has to start with the same text.
const juce::File root ("/bench/samples");

// A Sononym export of 100000 files spread over 400 packs.
juce::File hundredThousandExport()
{
    static const juce::File file = []
    {
        auto f = benchFolder().getChildFile ("Sononym.json");
        // The fixed seed gives the same export in every run, so timings stay comparable. Adding,
        // removing or reordering a random draw below changes the values of the entries after it.
        juce::Random random (17);
        juce::MemoryOutputStream out;
        out << "[";
        const char* categories[] = { "\"Tone Pad\"", "\"Athmospheric\"", "\"Perc Bell\"", "\"Lead\"", "\"Keys\"" };
        for (int i = 0; i < 100000; ++i)
        {
            // Integer division puts 250 consecutive samples in each pack: sample 800 lands in Pack
            // 3, and sample 99999 in Pack 399. JSON::toString supplies the quotes and escaping for
            // the root path.
            out << (i ? ",\n" : "") << "{\"library\":" << juce::JSON::toString (root.getFullPathName())
                << ",\"filename\":\"Pack " << (i / 250) << "/Sample " << i << ".wav\""
                << ",\"classes_VS\":[" << (random.nextInt (4) == 0 ? "\"Loop\"" : "\"One-shot\"") << "]"
                << ",\"categories_VS\":[" << categories[random.nextInt (5)] << "]"
                << ",\"base_note_R\":" << 30.0 + 60.0 * random.nextDouble()
                << ",\"base_note_confidence_R\":" << random.nextDouble() << ",\"bpm_R\":" << random.nextInt (180)
                << ",\"brightness_R\":" << random.nextDouble() << ",\"harmonicity_R\":" << random.nextDouble()
                << ",\"noisiness_R\":" << random.nextDouble() << ",\"file_length_R\":" << 40.0 * random.nextDouble()
                << ",\"is_favorite\":" << (random.nextInt (10) == 0 ? 1 : 0) << "}";
        }
        out << "]";
        f.replaceWithData (out.getData(), out.getDataSize());
        return f;
    }();
    return file;
}

const SampleLibrary& bigLibrary()
{
    static const SampleLibrary library = []
    {
        SampleLibrary l;
        l.root = root;
        l.importSononym (hundredThousandExport());
        return l;
    }();
    return library;
}
}

// A new library for every iteration makes each import start from empty; its construction and
// destruction are therefore part of the time.
static void ImportSononym100k (benchmark::State& state)
{
    const auto file = hundredThousandExport();
    for (auto _ : state)
    {
        SampleLibrary library;
        library.root = root;
        benchmark::DoNotOptimize (library.importSononym (file));
    }
}
BENCHMARK (ImportSononym100k)->Unit (benchmark::kMillisecond);

// The path passed in belongs to a generated entry, since 800 / 250 = 3; a change to the pack size
// must change it too. The random generator runs on across iterations, so the passes don't repeat a
// single draw.
static void PickRandomAutomatic100k (benchmark::State& state)
{
    const auto& library = bigLibrary();
    juce::Random random (5);
    const bool pad = state.range (0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (library.pickRandom (random, pad, "/bench/samples/Pack 3/Sample 800.wav", SampleFilter()));
}
BENCHMARK (PickRandomAutomatic100k)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void PickRandomFiltered100k (benchmark::State& state)
{
    const auto& library = bigLibrary();
    juce::Random random (6);
    SampleFilter filter;
    filter.active = true;
    filter.category = "Bell";
    filter.key = 9;
    filter.bright = 80;
    for (auto _ : state)
        benchmark::DoNotOptimize (library.pickRandom (random, false, {}, filter));
}
BENCHMARK (PickRandomFiltered100k)->Unit (benchmark::kMillisecond);

// One pass of the filter over every entry, as the sample browser does for each change.
static void FilterPass100k (benchmark::State& state)
{
    const auto& library = bigLibrary();
    SampleFilter filter;
    filter.type = 0;
    filter.text = "sample 9";
    filter.harm = 20;
    for (auto _ : state)
    {
        int count = 0;
        for (auto& e : library.entries)
            count += accepts (filter, e) ? 1 : 0;
        benchmark::DoNotOptimize (count);
    }
}
BENCHMARK (FilterPass100k)->Unit (benchmark::kMillisecond);

// Decoding a 10-minute stereo file with its gain. At 32 kHz (19.2 million frames) it stays
// below the 24-million-frame limit that a 10-minute file at 44.1 kHz would pass.
static void DecodeTenMinuteFile (benchmark::State& state)
{
    static const juce::File file = []
    {
        auto f = benchFolder().getChildFile ("ten-minutes.wav");
        // A non-empty file left by an earlier run is used as it is. After changing the rate,
        // length or signal below, delete the old file, or the benchmark goes on decoding the
        // previous content.
        if (f.getSize() > 0)
            return f;
        const double rate = 32000.0;
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it, so the unique_ptr must let go to avoid a
        // double delete. The writer's destruction at the end of the lambda completes the WAV
        // header and closes the file before decoding starts.
        stream.release();
        juce::AudioBuffer<float> chunk (2, 32000);
        for (int second = 0; second < 600; ++second)
        {
            for (int i = 0; i < 32000; ++i)
            {
                // Adding the second number shifts the phase by one radian per chunk, so successive
                // chunks differ. The right channel is the left one inverted.
                const float s = 0.3f * (float) std::sin (0.02 * i + second);
                chunk.setSample (0, i, s);
                chunk.setSample (1, i, -s);
            }
            writer->writeFromAudioSampleBuffer (chunk, 0, 32000);
        }
        return f;
    }();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        juce::String error;
        auto data = decodeAudioFile (formats, file, error);
        if (data == nullptr)
            state.SkipWithError (error.toRawUTF8());
        benchmark::DoNotOptimize (data.get());
    }
}
BENCHMARK (DecodeTenMinuteFile)->Unit (benchmark::kMillisecond)->Iterations (3);

// The loudness measure alone over 24 million stereo frames.
static void LoudnessGainAtTheFrameLimit (benchmark::State& state)
{
    juce::AudioBuffer<float> audio (2, (int) maxSampleFrames);
    for (int c = 0; c < 2; ++c)
    {
        float* x = audio.getWritePointer (c);
        // The remainder spreads the samples over -1000 to 1000, scaled to at most 0.5 either way:
        // frame 1 of channel 0 gives 7919 % 2001 - 1000 = 916, or 0.458. The product needs 64
        // bits, because 24 million times 7919 overflows an int.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            x[i] = (float) (((juce::int64) i * 7919 + c) % 2001 - 1000) * 0.0005f;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (loudnessGain (audio));
}
BENCHMARK (LoudnessGainAtTheFrameLimit)->Unit (benchmark::kMillisecond)->Iterations (3);

// One sampler voice for one 256-frame piece at 48 kHz (one-shot) and a drone with its grains.
static void SamplerPiece (benchmark::State& state)
{
    SampleData data;
    data.sourceRate = 44100.0;
    data.audio.setSize (2, 441000);
    for (int i = 0; i < 441000; ++i)
    {
        data.audio.setSample (0, i, 0.5f * (float) std::sin (0.03 * i));
        data.audio.setSample (1, i, 0.5f * (float) std::cos (0.03 * i));
    }
    NodeParams P;
    P.playback = (int) state.range (0);
    P.grain = 0.71f;
    P.density = 0.67f;
    const LiveMap map;
    Sampler bank;
    bank.reset (P);
    NoteEvent e;
    e.note = 64;
    e.velocity = 0.8f;
    e.length = 1.0e6f;
    // The drone mode is given no note: it renders from the reset bank alone, here and after a
    // restart in the loop.
    if (P.playback != Sampler::granularDrone)
        bank.allocateVoice (e, P);
    juce::AudioBuffer<float> out (2, 256);
    for (auto _ : state)
    {
        out.clear();
        bank.render (out, 256, 48000.0, data, P, map);
        // Ten seconds of source can run out during a long measurement. Restarting the voice once
        // it goes inactive keeps later iterations from timing a silent bank; the restart itself
        // falls inside the timed loop.
        if (! bank.voices[0].active)
        {
            bank.reset (P);
            if (P.playback != Sampler::granularDrone)
                bank.allocateVoice (e, P);
        }
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.SetLabel (Sampler::playModeNames[P.playback].toStdString());
}
BENCHMARK (SamplerPiece)->Arg (0)->Arg (1)->Arg (2)->Arg (3);
