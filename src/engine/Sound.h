#pragma once
#include "engine/NoteEvent.h"
#include "engine/SampleData.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace korvel
{
// The runtime object of one node, shared by every copy of the map that holds the node.
// The same Sound keeps its voices and state across commits; a new one starts fresh.
struct Sound
{
    VoiceState voice;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::shared_ptr<SampleData> sample;
    juce::String filePath, displayName;
    juce::MemoryBlock pluginState;

    Sound() = default;
    ~Sound();
    Sound (const Sound&) = delete;
    Sound& operator= (const Sound&) = delete;
};
}
