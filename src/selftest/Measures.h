#pragma once
#include "engine/Filters.h"
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <map>

// The measuring routines the self-test suites share, over the objects a suite builds.
namespace korvel
{
struct Measures
{
    static constexpr float loudest = 0.891f;  // above this a rendered block counts as broken
    static constexpr float audible = 0.0001f;

    Studio& studio;
    juce::File report;
    juce::File folder;                         // where saveImagePng writes
    juce::AudioBuffer<float> block { 2, 512 };
    // Renders one block into the two channels: the Studio's engine, unless a test supplies a source.
    std::function<void (float* const* channels, int frames)> render;

    Measures (Studio& owner, const juce::File& reportFile, const juce::File& imageFolder = {});

    // The largest magnitude of one rendered block of `frames` (at most the block's size, the whole
    // block when left out); infinity when a sample is not finite.
    float renderBlock (int frames = -1);
    // The loudest of n blocks, reported as "Peak "; -1 (nothing reported) for a broken block.
    float renderPeak (int blocks);
    // As renderPeak, and whether the blocks were audible.
    bool peakCheck (int blocks);
    // 500 blocks with the time they took; whether the peak lay between audible and loudest.
    bool renderCheck();
    // One generation run driven to its end without fading; reports the status.
    bool generateAndLog (ClusterGenerator& job, const Palette& palette, int mode);
    // No two nodes nearer than 69 and every cluster within the node counts the complexity allows.
    bool checkClusterSizes (const LiveMap& map, const Palette& palette);
    // Omnisphere nodes whose name differs from their cluster's entry in the baseline (missing
    // entries are added empty).
    int countNewPatches (std::map<int, juce::String>& baseline);
    // "<name>.png" in the folder.
    bool saveImagePng (const juce::Image& image, const juce::String& name);
};

// The image in the format as the file, replacing what was there; whether all of it was written.
bool saveImage (const juce::Image& image, const juce::File& file, juce::ImageFileFormat& format);

// Calls `step` until the running job is idle, sleeping 1 ms at a time while a faded commit waits.
// A run that is still busy after one step per cluster and twice its fade is cancelled. Whether
// the run succeeded.
bool stepUntilIdle (ClusterGenerator& job, const std::function<void()>& step);
// Steps a running generation job until it is idle, through the job's own step without fading;
// a commit already waiting for its fade is waited for. Whether the run succeeded.
bool stepGenerationToEnd (ClusterGenerator& job);
// Level in dB of a full-scale sine at the frequency after n blocks of 256 through the tamer
// (adaptive 1), over the last 60 blocks.
double sineGainDb (ResonanceTamer& tamer, double frequency, int blocks);
// RMS of a full-scale sine through a reference state-variable low-pass at 1.8 kHz, resonance
// 0.08, 48 kHz, over blocks 10 to 59 of 60 blocks of 256.
double svfLowPassRms (double frequency);
}
