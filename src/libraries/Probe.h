#pragma once
#include "map/document/ProbeReading.h"
#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>

// The voice probe: this executable started as a child with "--analyse-voice" and a pipe name
// plays one test note through its own Omnisphere instance and reports level and brightness, so
// that a plug-in that hangs or crashes while measuring cannot take the main program with it.
namespace korvel
{
struct Sound;
struct LiveMap;

// What the parent sends before the state bytes: 24 bytes, little-endian.
struct ProbeRequest
{
    static constexpr int bytes = 24;
    static constexpr uint32_t maxStateBytes = 67108864;

    uint32_t stateBytes = 0; // at 0, 1..67,108,864
    int32_t note = 0;        // at 4, 12..104
    int32_t tempo = 0;       // at 8, 45..165 BPM
                             // 12..15 reserved, written as 0 and never read
    double rate = 0.0;       // at 16, 8000..384000 Hz

    std::array<char, bytes> encode() const;
    static ProbeRequest decode (const char* data);
    bool inRange() const;
};

// The reply: a ProbeReading as key (int32), rms, peak, centroid (float32), little-endian.
constexpr int probeReplyBytes = 16;
std::array<char, probeReplyBytes> encodeReading (const ProbeReading& reading);
ProbeReading decodeReading (const char* data);

// "KorvelProbe" followed by 32 hexadecimal digits: the only names the child opens.
bool isProbePipeName (const juce::String& name);

// The parent's side, held by Studio. Message thread only.
struct Probe
{
    juce::NamedPipe pipe;        // the parent's end
    juce::ChildProcess process;  // the child
    bool unavailable = false;    // set by any failed exchange; nothing is tried while set
    // The executable started as the child: this one, unless a test hosts the probe elsewhere.
    juce::File executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    static constexpr int requestTimeout = 3000, stateTimeout = 4000, replyTimeout = 6000;
    // The first reply of a new child waits for its plug-in to load as well.
    static constexpr int firstReplyTimeout = 30000;
    static constexpr int stopWait = 750;

    Probe() = default;
    ~Probe();
    Probe (const Probe&) = delete;
    Probe& operator= (const Probe&) = delete;

    // The reading of one test note through the patch that `state` holds (the bytes of the
    // parent's instance's getStateInformation); the reset reading on any failure. Blocks for at
    // most 13 s, or 37 s when it has to start the child.
    ProbeReading analyse (const juce::MemoryBlock& state, int note, int tempo, double rate);
    // Closes the pipe and waits up to 750 ms for the child to end; kills it when it has not:
    // on Linux the child never sees the pipe close and would wait for its next request.
    void stop();

private:
    bool startChild();
    bool readReply (char* reply, int timeout);
};

// The child's main routine, given the pipe name; returns the process exit code: 0 the pipe
// closed, no request came within 300 s or a reply could not be written; 2 a bad pipe name;
// 3 the pipe cannot be opened; 4 a request outside its ranges (or a state the plug-in host
// could not read safely); 5 fewer state bytes than announced; 6 the Omnisphere plug-in cannot
// be loaded.
int runProbeProcess (const juce::String& pipeName);

// One test note through a Sound whose hosted instance is prepared: 36 warm-up blocks, then
// 1.65 s (3.3 s for a patch still quiet by then) in blocks of 256 through the Sound's own
// audio and MIDI buffers. The reset reading when the Sound has no prepared instance.
ProbeReading probeVoice (Sound& sound, const LiveMap& map, int note);

// One analysis channel: 1024-point Hann frames, their magnitude sums, peak and energy.
struct SpectrumBlock
{
    static constexpr int size = 1024;
    static constexpr int bins = 512;

    struct Complex
    {
        float re = 0.0f, im = 0.0f;
    };

    Complex frame[size];       // the current frame
    float window[size];        // 0.5 - 0.5 cos (2 pi i / 1023)
    double sumSquares = 0.0;   // of every sample
    double weightedSum = 0.0;  // k |X[k]| over bins 1..512 of every frame
    double magnitudeSum = 0.0; // |X[k]| over bins 1..512 of every frame
    float peak = 0.0f;         // absolute
    int32_t count = 0;         // samples

    SpectrumBlock();
    // Adds samples (a non-finite one counts as 0); every full frame is transformed.
    void add (const float* samples, int n);
    // In-place radix-2 FFT of the current frame, then its bin sums.
    void transform();
    // Takes in the second channel: its sums, the larger peak, twice the count.
    void fold (const SpectrumBlock& second);
    ProbeReading reading (int note, double rate) const;
};
}
