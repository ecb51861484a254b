/*
 * Measures the level and brightness of one test note played by a hosted plug-in, with the plug-in
 * running in a child process. In the parent, Probe::analyse starts the child when needed, writes a
 * fixed-size request and then the state bytes, and waits for the reply; a failed exchange stops
 * the child and sets `unavailable`. In the child, runProbeProcess loops over requests: it checks
 * the ranges, loads the plug-in once, applies the state and calls probeVoice. That routine feeds
 * two output channels to two SpectrumBlocks, whose folded sums become the reading. The two sides
 * share only the byte layout, so encoding and decoding must change together.
 */
#include "libraries/Probe.h"
#include "engine/Sound.h"
#include "libraries/Omnisphere.h"
#include "libraries/PluginFile.h"
#include "map/document/LiveMap.h"
#include <algorithm>
#include <cmath>
#include <cstring>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/prctl.h>
#endif

namespace korvel
{
namespace
{
// Four of these blocks fill one 1024-sample analysis frame. probeVoice refuses a Sound whose
// buffer has another length, and loadPlugin creates the instance with the same size.
constexpr int block = 256;
constexpr int warmUpBlocks = 36;
// A linear peak, about -62 dB; a note that stays below it gets the longer measurement.
constexpr float quietPeak = 0.0008f;
// Milliseconds the child waits for the next request, for the state bytes that follow it, and for
// its reply to be taken.
constexpr int childRequestWait = 300000, childStateWait = 4000, childReplyWait = 2000;
const juce::String pipePrefix = "KorvelProbe";

void putUint32 (char* at, uint32_t value)
{
    // The swap does nothing on a little-endian machine, and memcpy lets `at` have any alignment.
    value = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (at, &value, 4);
}

uint32_t getUint32 (const char* at)
{
    uint32_t value;
    std::memcpy (&value, at, 4);
    return juce::ByteOrder::swapIfBigEndian (value);
}

void putFloat (char* at, float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, 4);
    putUint32 (at, bits);
}

float getFloat (const char* at)
{
    const uint32_t bits = getUint32 (at);
    float value;
    std::memcpy (&value, &bits, 4);
    return value;
}

void putDouble (char* at, double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, 8);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    std::memcpy (at, &bits, 8);
}

double getDouble (const char* at)
{
    uint64_t bits;
    std::memcpy (&bits, at, 8);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    double value;
    std::memcpy (&value, &bits, 8);
    return value;
}

// The play head a measured instance sees: playing in 4/4 at the map's tempo, t seconds in.
void placeClock (juce::AudioPlayHead::PositionInfo& info, int bpm, double seconds, double rate)
{
    // Position in quarter notes: at 120 BPM and 2.5 s it is 5.0, and the last bar start below
    // becomes floor (5 / 4) x 4 = 4.
    const double position = bpm * seconds / 60.0;
    info.setIsPlaying (true);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setBpm ((double) bpm);
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples ((int64_t) (seconds * rate));
    info.setPpqPosition (position);
    info.setPpqPositionOfLastBarStart (std::floor (position / 4.0) * 4.0);
}

// The child must not outlive a parent that ends without stopping it (a crash, a kill).
void endWithParent()
{
#if JUCE_LINUX
    prctl (PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// Twiddle factors e^(-2 pi i k / 1024) for k below 512, and the bit-reversed index of every slot.
struct FftTables
{
    SpectrumBlock::Complex twiddle[SpectrumBlock::size / 2];
    uint16_t reversed[SpectrumBlock::size];
    float window[SpectrumBlock::size];

    FftTables()
    {
        constexpr int n = SpectrumBlock::size;
        for (int k = 0; k < n / 2; ++k)
        {
            const double angle = -2.0 * juce::MathConstants<double>::pi * k / n;
            twiddle[k] = { (float) std::cos (angle), (float) std::sin (angle) };
        }
        for (int i = 0; i < n; ++i)
        {
            // Mirrors the ten index bits, so 1 becomes 512 and 3 becomes 768.
            int r = 0;
            for (int bit = 1, mirror = n / 2; bit < n; bit <<= 1, mirror >>= 1)
                if ((i & bit) != 0)
                    r |= mirror;
            reversed[i] = (uint16_t) r;
            window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
        }
    }
};

const FftTables& tables()
{
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads.
    static const FftTables made;
    return made;
}
}

std::array<char, ProbeRequest::bytes> ProbeRequest::encode() const
{
    // Zero-filled, so the reserved bytes 12..15 go out as 0.
    std::array<char, bytes> out {};
    putUint32 (out.data(), stateBytes);
    putUint32 (out.data() + 4, (uint32_t) note);
    putUint32 (out.data() + 8, (uint32_t) tempo);
    putDouble (out.data() + 16, rate);
    return out;
}

ProbeRequest ProbeRequest::decode (const char* data)
{
    ProbeRequest request;
    request.stateBytes = getUint32 (data);
    request.note = (int32_t) getUint32 (data + 4);
    request.tempo = (int32_t) getUint32 (data + 8);
    request.rate = getDouble (data + 16);
    return request;
}

// The child checks this before it allocates the state buffer, so a damaged request cannot ask for
// more than 64 MiB, and the size still fits the int that the pipe calls take.
bool ProbeRequest::inRange() const
{
    return stateBytes >= 1 && stateBytes <= maxStateBytes && note >= 12 && note <= 104 && tempo >= 45
           && tempo <= 165 && rate >= 8000.0 && rate <= 384000.0; // a NaN rate fails both
}

std::array<char, probeReplyBytes> encodeReading (const ProbeReading& reading)
{
    std::array<char, probeReplyBytes> out {};
    putUint32 (out.data(), (uint32_t) reading.key);
    putFloat (out.data() + 4, reading.rms);
    putFloat (out.data() + 8, reading.peak);
    putFloat (out.data() + 12, reading.centroid);
    return out;
}

ProbeReading decodeReading (const char* data)
{
    // The cast through int32_t restores the sign: a key of -1 travels as 0xFFFFFFFF.
    return { (int) (int32_t) getUint32 (data), getFloat (data + 4), getFloat (data + 8), getFloat (data + 12) };
}

bool isProbePipeName (const juce::String& name)
{
    // The exact length, 11 + 32 = 43, together with the digit test leaves no room for a path
    // separator or an extra suffix.
    return name.length() == pipePrefix.length() + 32 && name.startsWith (pipePrefix)
           && name.substring (pipePrefix.length()).containsOnly ("0123456789abcdefABCDEF");
}

//==============================================================================
Probe::~Probe()
{
    stop();
}

ProbeReading Probe::analyse (const juce::MemoryBlock& state, int note, int tempo, double rate)
{
    // An empty or oversized state is turned down without setting `unavailable`, so a later call
    // with another state still gets its turn.
    if (unavailable || state.isEmpty() || state.getSize() > ProbeRequest::maxStateBytes)
        return {};
    // Taken before startChild, because it selects the reply time-out below and the process would
    // count as running afterwards.
    const bool newChild = ! process.isRunning();
    if (newChild && ! startChild())
    {
        unavailable = true;
        return {};
    }

    const ProbeRequest request { (uint32_t) state.getSize(), note, tempo, rate };
    const auto head = request.encode();
    char reply[probeReplyBytes];
    // The order is the protocol: head, state, reply. The && chain stops at the first short write,
    // so no reply is awaited for a request that was not fully sent.
    if (pipe.write (head.data(), ProbeRequest::bytes, requestTimeout) == ProbeRequest::bytes
        && pipe.write (state.getData(), (int) state.getSize(), stateTimeout) == (int) state.getSize()
        && readReply (reply, newChild ? firstReplyTimeout : replyTimeout))
        return decodeReading (reply);

    // After a time-out the child may still answer. Ending it and closing the pipe keeps that late
    // reply from being read as the answer to another request.
    stop();
    unavailable = true;
    return {};
}

bool Probe::startChild()
{
    // Drops the end left from an earlier child; each new child gets a pipe with a fresh random
    // name.
    pipe.close();
    const juce::String name = pipePrefix + juce::Uuid().toString();
    // The pipe must exist before the process starts, since the child only opens an existing one
    // and exits with 3 otherwise.
    if (! pipe.createNewPipe (name, false))
        return false;
    return process.start (juce::StringArray { executable.getFullPathName(), "--analyse-voice", name }, 0);
}

// Waits in short slices so that a child that died is noticed at once rather than at the time-out.
// The child writes its 16 bytes in one call, which a pipe delivers whole, so no slice sees a part.
bool Probe::readReply (char* reply, int timeout)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeout;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        // The last slice is cut to the time that remains, so the wait does not run past `end`.
        if (pipe.read (reply, probeReplyBytes, (int) std::min<juce::uint32> (50, end - now)) == probeReplyBytes)
            return true;
        // A child may have replied just before it ended, so one read without waiting collects what
        // is already in the pipe.
        if (! process.isRunning())
            return pipe.read (reply, probeReplyBytes, 0) == probeReplyBytes;
    }
}

void Probe::stop()
{
    // Closing comes first to give a child that waits on the pipe a chance to end by itself; the
    // kill is the fallback.
    pipe.close();
    if (process.isRunning() && ! process.waitForProcessToFinish (stopWait))
    {
        process.kill();
        process.waitForProcessToFinish (stopWait); // reaps it
    }
}

//==============================================================================
int runProbeProcess (const juce::String& pipeName)
{
    if (! isProbePipeName (pipeName))
        return 2;
    endWithParent();
    juce::NamedPipe pipe;
    if (! pipe.openExisting (pipeName))
        return 3;

    // Only the plug-in loader: no libraries, no engine, nothing else of the program.
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format object.
    formats.addFormat (new juce::VST3PluginFormat());
    Node node;
    // Lives outside the loop, so one loaded instance serves all requests of this child.
    node.sound = std::make_shared<Sound>();
    node.p.kind = kindVst3Instrument;
    for (;;)
    {
        char head[ProbeRequest::bytes];
        if (pipe.read (head, ProbeRequest::bytes, childRequestWait) != ProbeRequest::bytes)
            return 0;
        const auto request = ProbeRequest::decode (head);
        if (! request.inRange())
            return 4;
        juce::MemoryBlock state ((size_t) request.stateBytes);
        if (pipe.read (state.getData(), (int) request.stateBytes, childStateWait) != (int) request.stateBytes)
            return 5;

        juce::String status;
        // Loading waits for the first request because the sample rate is known only then. This is
        // what the parent's longer first time-out covers.
        if (node.sound->plugin == nullptr
            && (! loadPlugin (node, omnisphere::pluginFile(), formats, request.rate, status)
                || node.sound->plugin == nullptr))
            return 6;
        Sound& sound = *node.sound;
        // Runs for each request because the rate may differ from the last one; the reset then
        // clears the previous note's remains before the new patch is applied.
        sound.prepare (request.rate, kindVst3Instrument);
        sound.plugin->reset();
        sound.plugin->setStateInformation (state.getData(), (int) request.stateBytes);

        // probeVoice takes only the tempo from the map, so a default one with `bpm` set is enough.
        LiveMap map;
        map.bpm = request.tempo;
        const auto reply = encodeReading (probeVoice (sound, map, request.note));
        if (pipe.write (reply.data(), probeReplyBytes, childReplyWait) != probeReplyBytes)
            return 0;
    }
}

ProbeReading probeVoice (Sound& sound, const LiveMap& map, int note)
{
    auto* plugin = sound.plugin.get();
    const double rate = sound.preparedRate;
    auto& audio = sound.output;
    auto& midi = sound.hosted.midi;
    if (plugin == nullptr || rate <= 0.0 || audio.getNumSamples() != block)
        return {};
    auto& info = sound.hosted.clock.info;
    const int outputs = plugin->getTotalNumOutputChannels();
    // A plug-in with one output gives min (1, 0) = 0, so both analysis channels read channel 0.
    // Folding then doubles the energy and the count alike, and the level stays that of the single
    // channel.
    const int secondChannel = juce::jlimit (0, audio.getNumChannels() - 1, std::min (1, outputs - 1));

    // The output of these blocks is thrown away: 36 x 256 = 9216 samples, or 192 ms at 48 kHz.
    for (int b = 0; b < warmUpBlocks; ++b)
    {
        // processBlock works in place, so without clearing, the last output would return as input
        // and old MIDI events could be played again.
        audio.clear();
        midi.clear();
        if (b == 0)
            midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        placeClock (info, map.bpm, 0.0, rate);
        plugin->processBlock (audio, midi);
        if (b % 4 == 0)
            juce::Thread::sleep (5); // lets a plug-in's own threads settle after the reset
    }

    auto channels = std::make_unique<SpectrumBlock[]> (2);
    // Whole frames, four blocks each: at 48 kHz, 79200 / 1024 rounds up to 78 frames, giving 312
    // blocks or 1.664 s. A multiple of four leaves no half-filled frame at the end.
    int blocks = 4 * (int) std::ceil (rate * 1.65 / SpectrumBlock::size);
    bool extended = false;
    for (int g = 0; g < blocks; ++g)
    {
        // Tested at the last planned block before its note-off is queued, so an extension keeps
        // the note held: 312 blocks become 624 and the note-off moves to the new last one.
        // `extended` allows this once.
        if (g == blocks - 1 && ! extended && std::max (channels[0].peak, channels[1].peak) < quietPeak)
        {
            blocks *= 2; // a slow attack gets a second chance
            extended = true;
        }
        audio.clear();
        midi.clear();
        if (g == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.64f), 0);
        if (g == blocks - 1)
            midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), 0);
        placeClock (info, map.bpm, g * (double) block / rate, rate);
        plugin->processBlock (audio, midi);
        channels[0].add (audio.getReadPointer (0), block);
        channels[1].add (audio.getReadPointer (secondChannel), block);
    }
    // The buffer belongs to the Sound, so no event of the test may stay in it.
    midi.clear();
    channels[0].fold (channels[1]);
    return channels[0].reading (note, rate);
}

//==============================================================================
SpectrumBlock::SpectrumBlock()
{
    std::copy (std::begin (tables().window), std::end (tables().window), window);
}

void SpectrumBlock::add (const float* samples, int n)
{
    for (int s = 0; s < n; ++s)
    {
        // A single NaN would otherwise stay in the running sums and spoil the whole reading.
        const float x = std::isfinite (samples[s]) ? samples[s] : 0.0f;
        peak = std::max (peak, std::abs (x));
        sumSquares += (double) x * x;
        // `count` runs on across calls, so a frame may be filled from pieces of different lengths.
        // Samples of an unfinished frame count for level and peak but not for the centroid.
        const int i = count % size;
        frame[i] = { x * window[i], 0.0f };
        ++count;
        if (i == size - 1)
            transform();
    }
}

void SpectrumBlock::transform()
{
    const auto& t = tables();
    // Swapping only when r > i handles each pair once; without the test the second visit would
    // undo the first.
    for (int i = 0; i < size; ++i)
        if (const int r = t.reversed[i]; r > i)
            std::swap (frame[i], frame[r]);

    for (int half = 1; half < size; half *= 2)
    {
        // With half = 1 the stride is 512 and only twiddle[0] is used; with half = 512 it is 1 and
        // the whole table is used.
        const int stride = size / (2 * half); // e^(-i pi m / half) = twiddle[m x stride]
        for (int start = 0; start < size; start += 2 * half)
        {
            Complex* a = frame + start;
            Complex* b = a + half;
            for (int m = 0; m < half; ++m)
            {
                const Complex w = t.twiddle[m * stride];
                const float re = b[m].re * w.re - b[m].im * w.im;
                const float im = b[m].re * w.im + b[m].im * w.re;
                // b[m] is written before a[m] because both results need the old a[m].
                b[m] = { a[m].re - re, a[m].im - im };
                a[m] = { a[m].re + re, a[m].im + im };
            }
        }
    }

    // Bin 0 is left out so that a constant offset does not pull the centroid down. For real input
    // the bins above 512 only mirror those below.
    for (int k = 1; k <= bins; ++k)
    {
        const double re = frame[k].re, im = frame[k].im;
        const double magnitude = std::sqrt (re * re + im * im);
        magnitudeSum += magnitude;
        weightedSum += k * magnitude;
    }
}

void SpectrumBlock::fold (const SpectrumBlock& second)
{
    sumSquares += second.sumSquares;
    weightedSum += second.weightedSum;
    magnitudeSum += second.magnitudeSum;
    // Holds only when both channels received the same number of samples, as probeVoice ensures.
    count *= 2;
    peak = std::max (peak, second.peak);
}

ProbeReading SpectrumBlock::reading (int note, double rate) const
{
    auto decibels = [] (double level)
    {
        // Silence would give minus infinity, so it takes the -96 dB floor directly.
        return level > 0.0 ? (float) std::max (-96.0, 20.0 * std::log10 (level)) : -96.0f;
    };
    ProbeReading result;
    result.key = note;
    result.rms = decibels (std::sqrt (sumSquares / (count < 2 ? 1 : count)));
    result.peak = decibels (peak);
    // The mean bin times the bin width: a mean of 20 at 48 kHz is 20 x 46.875 = 937.5 Hz.
    result.centroid = magnitudeSum > 0.0 ? (float) (weightedSum / magnitudeSum * rate / size) : 0.0f;
    return result;
}
}
