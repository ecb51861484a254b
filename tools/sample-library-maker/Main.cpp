/*
 * Renders a fixed table of entries to mono 16-bit audio and describes the same entries in a
 * tab-separated index. main walks the table once: writeSample renders an entry frame by frame
 * through sampleAt, and the entry's row joins the index text in memory only after that succeeds.
 * The index is saved last, so a failed render ends the run with earlier audio on disk and no new
 * index. Brightness, harmonicity, noisiness and confidence are not measured from the audio; they
 * pass from table to index unchanged.
 */
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <iostream>

// sample-library-maker <program folder> <sample root>: writes a small library of pads, tonal
// one-shots, percussion and a loop as 24 kHz WAV files below the root, and its index
// "Samples.tsv" (favourites among them) into the program folder.
namespace
{
enum class Sound { pad, tone, hit, loop };

// The table fills this by position, so reordering fields means reordering every row.
struct Sample
{
    const char* path;
    bool favorite;
    const char* categories;
    Sound sound;
    int key;           // MIDI note, -1 none
    // A loop needs a positive tempo, since its beat length is 60 / bpm; the other sounds carry 0.
    int bpm;
    float brightness, harmonicity, noisiness, seconds, confidence;
};

// Pads and tonal one-shots for the automatic picks, favourite kit hits for the percussion
// clusters, and entries outside the favourites that a pick must pass over.
const Sample library[] = {
    { "Ethereal Pads/Glass Choir A3.wav", true, "Pad|Atmosphere", Sound::pad, 57, 0, 0.35f, 0.72f, 0.12f, 4.0f, 0.6f },
    { "Ethereal Pads/Warm Drift C3.wav", true, "Pad", Sound::pad, 48, 0, 0.30f, 0.78f, 0.10f, 4.0f, 0.7f },
    { "Ethereal Pads/Slow Air E3.wav", true, "Pad|Atmosphere", Sound::pad, 52, 0, 0.42f, 0.66f, 0.18f, 4.0f, 0.5f },
    { "Field Tones/Low Hum G2.wav", true, "Drone", Sound::pad, 43, 0, 0.20f, 0.60f, 0.22f, 3.5f, 0.4f },
    { "Keys/Soft Bell C4.wav", true, "Bell|Tonal", Sound::tone, 60, 0, 0.45f, 0.85f, 0.05f, 1.5f, 0.8f },
    { "Keys/Felt Piano D4.wav", true, "Piano|Keys", Sound::tone, 62, 0, 0.38f, 0.80f, 0.08f, 1.5f, 0.75f },
    { "Keys/Kalimba A4.wav", true, "Mallet|Tonal", Sound::tone, 69, 0, 0.50f, 0.74f, 0.10f, 1.0f, 0.7f },
    { "Percussion/Wood Block 1.wav", true, "Wood Hits", Sound::hit, -1, 0, 0.40f, 0.20f, 0.50f, 0.3f, 0.0f },
    { "Percussion/Wood Block 2.wav", true, "Wood Hits", Sound::hit, -1, 0, 0.45f, 0.25f, 0.45f, 0.3f, 0.0f },
    { "Percussion/Shaker 1.wav", true, "Hats & Shakers", Sound::hit, -1, 0, 0.55f, 0.05f, 0.80f, 0.3f, 0.0f },
    { "Percussion/Shaker 2.wav", true, "Hats & Shakers", Sound::hit, -1, 0, 0.60f, 0.05f, 0.85f, 0.3f, 0.0f },
    { "Loops/Dust Groove 96.wav", true, "Loop|Drums", Sound::loop, -1, 96, 0.50f, 0.30f, 0.60f, 2.5f, 0.0f },
    { "Archive/Bright Lead C5.wav", false, "Synth", Sound::tone, 72, 0, 0.40f, 0.80f, 0.05f, 1.5f, 0.8f },
    { "Archive/Old Pad F3.wav", false, "Pad", Sound::pad, 53, 0, 0.30f, 0.70f, 0.10f, 4.0f, 0.6f },
};

constexpr double rate = 24000.0;

// Hits and loops draw one random number per call, so frames must be asked for in ascending order
// to reproduce the same audio.
float sampleAt (const Sample& s, int i, juce::Random& noise)
{
    const double t = i / rate;
    // Equal temperament around A4: key 57 gives 440 * 2^(-12/12) = 220 Hz. Key -1 falls back to
    // 69, though the unpitched sounds ignore the result.
    const double f = 440.0 * std::pow (2.0, ((s.key < 0 ? 69 : s.key) - 69) / 12.0);
    const double w = juce::MathConstants<double>::twoPi * f * t;
    switch (s.sound)
    {
        case Sound::pad:
        {
            // Half-second ramps at both ends: a 4 s pad has gain 0.5 at 0.25 s and again at 3.75
            // s.
            const double swell = std::min (1.0, std::min (t / 0.5, (s.seconds - t) / 0.5));
            return (float) (0.3 * swell * (std::sin (w) + 0.4 * std::sin (1.5 * w)));
        }
        case Sound::tone:
            return (float) (0.5 * std::exp (-3.0 * t) * (std::sin (w) + 0.2 * std::sin (2.0 * w)));
        case Sound::hit:
            return (float) (0.6 * std::exp (-30.0 * t) * (noise.nextFloat() * 2.0f - 1.0f));
        case Sound::loop:
        default:
        {
            // Time since the last beat: at 96 bpm a beat lasts 0.625 s, so 2.5 s holds exactly
            // four.
            const double beat = std::fmod (t, 60.0 / s.bpm);
            return (float) (0.5 * std::exp (-25.0 * beat) * (noise.nextFloat() * 2.0f - 1.0f));
        }
    }
}

bool writeSample (const juce::File& file, const Sample& s)
{
    file.getParentDirectory().createDirectory();
    // JUCE's file stream appends to an existing file, so old audio must go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // On failure the stream still belongs to the unique_ptr, which is why it is released only
    // after the null check.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const int frames = (int) (s.seconds * rate);
    juce::AudioBuffer<float> audio (1, frames);
    // The fixed seed makes runs repeatable; entries with equal length and key share one noise
    // sequence.
    juce::Random noise (frames + s.key);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, sampleAt (s, i, noise));
    return writer->writeFromAudioSampleBuffer (audio, 0, frames);
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: sample-library-maker <program folder> <sample root>\n";
        return 2;
    }
    // Relative arguments resolve against the working directory; absolute ones replace it.
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto program = here.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto root = here.getChildFile (juce::String::fromUTF8 (argv[2]));

    juce::String index = "Korvel1\tFixture samples\t" + root.getFullPathName() + "\n";
    for (const auto& s : library)
    {
        if (! writeSample (root.getChildFile (s.path), s))
        {
            std::cerr << "sample-library-maker: cannot write " << s.path << "\n";
            return 1;
        }
        // Columns are positional and unescaped, so paths and categories must contain no tab or
        // newline.
        index << s.path << '\t' << (s.favorite ? "1" : "0") << '\t' << s.categories << '\t'
              << (s.sound == Sound::loop ? "1" : "0") << '\t' << s.key << '\t' << s.bpm << '\t' << s.brightness << '\t'
              << s.harmonicity << '\t' << s.noisiness << '\t' << s.seconds << '\t' << s.confidence << '\n';
    }
    if (! program.createDirectory() || ! program.getChildFile ("Samples.tsv").replaceWithText (index))
    {
        std::cerr << "sample-library-maker: cannot write the index into " << program.getFullPathName() << "\n";
        return 1;
    }
    std::cout << (int) std::size (library) << " samples below " << root.getFullPathName() << "\n";
    return 0;
}
