#pragma once
#include "map/LiveMap.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>

namespace korvel
{
// Placeholder engine: takes a copy of every committed map under its one lock.
// The audio callback, route plan and rendering complete it.
struct Engine : juce::AudioIODeviceCallback
{
    juce::CriticalSection lock;
    LiveMap map;
    // provided by the engine: the play toggle and the published song clock
    std::atomic<bool> playing { false };
    std::atomic<double> publishedSeconds { 0.0 };

    Engine() = default;
    ~Engine() override = default;

    void commit (const LiveMap& next);

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
}
