#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace korvel
{
// juce::Reverb (eight combs and four all-passes per channel, the Freeverb tunings) computed a
// piece at a time instead of a sample at a time, with the same parameters and 10 ms smoothing.
// Every value goes through the same float operations in the same order, so the output is
// juce::Reverb's bit for bit. It is about four times faster: a comb's output for the next 256
// frames is already in its line, so the combs run side by side in a vector (four or, with AVX2,
// eight) and the all-passes and the mix a vector of frames at a time.
struct Reverb
{
    using Parameters = juce::Reverb::Parameters;

    // juce::SmoothedValue<float>'s linear ramp, with the same steps (read out by processBlock).
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, steps = 0;

        void setTarget (float value);
        void setSteps (int count);
    };

    // One delay line (a comb or an all-pass) inside `storage`.
    struct Line
    {
        int offset = 0, size = 0, index = 0;
    };

    static constexpr int combCount = 8, allPassCount = 4, blockFrames = 256;

    Parameters parameters;
    float gain = 0.015f;
    Ramp damping, feedback, dryGain, wetGain1, wetGain2;
    Line combs[2 * combCount];       // the left channel's, then the right channel's
    float combStates[2 * combCount] {};
    Line allPasses[2 * allPassCount];
    std::vector<float> storage;      // every line; each comb's with a block's room after it
    int framesPerBlock = 1;          // at most the shortest comb, so a block reads no frame it writes

    Reverb();
    const Parameters& getParameters() const noexcept { return parameters; }
    // audio thread: new targets, reached over 10 ms.
    void setParameters (const Parameters& newParameters);
    // Allocates the lines; nothing is processed before it is called.
    void setSampleRate (double rate);
    void reset();
    // audio thread: in place, wet and dry.
    void processStereo (float* left, float* right, int n);
    // audio thread: one block of at most framesPerBlock frames.
    void processBlock (float* left, float* right, int n);
};
}
