#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace korvel::test
{
// A hosted plug-in that makes no sound and writes its name into a shared log when it
// releases its resources: enough to count instances and see the order of teardown.
struct FakePlugin : juce::AudioPluginInstance
{
    juce::String name;
    std::vector<juce::String>* releases = nullptr;

    explicit FakePlugin (juce::String pluginName, std::vector<juce::String>* log = nullptr)
        : name (std::move (pluginName)), releases (log) {}

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override
    {
        if (releases != nullptr)
            releases->push_back (name);
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
}
