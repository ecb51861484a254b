#pragma once
#include "omni-library-maker/OmniFixture.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <memory>
#include <vector>

namespace korvel::test
{
// A minimal in-process Omnisphere: keeps its component state and reports it the way JUCE's
// VST3 host does (a "VST3PluginState" document with "IComponent" and "IEditController"
// texts). It plays a quiet sine while a note is held and has two parameters.
struct FakeOmnisphere : juce::AudioPluginInstance
{
    enum Behaviour { accepts, ignores };

    struct Parameter : juce::HostedAudioProcessorParameter
    {
        juce::String name;
        float value = 0.5f;
        explicit Parameter (juce::String n) : name (std::move (n)) {}
        float getValue() const override { return value; }
        void setValue (float v) override { value = v; }
        float getDefaultValue() const override { return 0.5f; }
        juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
        juce::String getParameterID() const override { return name.toLowerCase(); }
    };

    Behaviour behaviour = accepts;
    juce::MemoryBlock component;
    juce::MemoryBlock rawState;      // when set, reported instead of a document
    bool silentState = false;        // reports an empty state
    int stateWrites = 0;
    juce::String controllerWritten;  // the "IEditController" text of the last state set
    const juce::String controllerText = juce::MemoryBlock ("controller", 10).toBase64Encoding();

    // The state a fresh instance reports: its factory patch.
    static juce::MemoryBlock factoryState (const juce::String& patchName = "Factory Init")
    {
        return fixture::componentState (fixture::synthEngine (patchName, 0.5f, 0.8f));
    }

    explicit FakeOmnisphere (juce::MemoryBlock componentState = factoryState())
        : AudioPluginInstance (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo())),
          component (std::move (componentState))
    {
        addHostedParameter (std::make_unique<Parameter> ("Mix"));
        addHostedParameter (std::make_unique<Parameter> ("Volume"));
    }

    // The host-side state document around a component state.
    static juce::MemoryBlock hostState (const juce::MemoryBlock& componentState,
                                        const juce::String& controller = juce::MemoryBlock ("controller", 10).toBase64Encoding())
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        state.createNewChildElement ("IEditController")->addTextElement (controller);
        juce::MemoryBlock block;
        copyXmlToBinary (state, block);
        return block;
    }

    void getStateInformation (juce::MemoryBlock& dest) override
    {
        if (silentState)
            dest.reset();
        else
            dest = rawState.isEmpty() ? hostState (component, controllerText) : rawState;
    }
    void setStateInformation (const void* data, int size) override
    {
        ++stateWrites;
        auto state = getXmlFromBinary (data, size);
        if (state == nullptr)
            return;
        if (auto* controller = state->getChildByName ("IEditController"))
            controllerWritten = controller->getAllSubText();
        if (auto* text = state->getChildByName ("IComponent"); text != nullptr && behaviour == accepts)
            component.fromBase64Encoding (text->getAllSubText());
    }

    const juce::String getName() const override { return "Omnisphere"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
    void prepareToPlay (double rate, int) override { sampleRate = rate; }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            if (message.isNoteOn())
                ++held;
            else if (message.isNoteOff() && held > 0)
                --held;
        }
        audio.clear();
        if (held == 0)
            return;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = 0.05f * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                audio.setSample (c, i, x);
        }
    }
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

private:
    double sampleRate = 48000.0, phase = 0.0;
    int held = 0;
};

// A plug-in format that hosts a FakeOmnisphere for every file named "Omnisphere.vst3",
// whether or not it exists. Given to a Studio's pluginFormats, it stands in for the
// installed plug-in; it keeps a pointer to every instance it made.
struct FakeOmnisphereFormat : juce::AudioPluginFormat
{
    FakeOmnisphere::Behaviour behaviour = FakeOmnisphere::accepts;
    juce::String factoryPatch = "Factory Init";
    bool failCreation = false;
    std::vector<FakeOmnisphere*> created; // owned by whoever holds them; valid while they live

    static bool isOmnisphere (const juce::String& path) { return juce::File (path).getFileName() == "Omnisphere.vst3"; }

    juce::String getName() const override { return "FakeOmnisphere"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& path) override
    {
        if (! isOmnisphere (path))
            return;
        auto* d = results.add (new juce::PluginDescription());
        d->name = "Omnisphere";
        d->pluginFormatName = getName();
        d->fileOrIdentifier = path;
        d->isInstrument = true;
        d->numInputChannels = 0;
        d->numOutputChannels = 2;
    }
    bool fileMightContainThisPluginType (const juce::String& path) override { return isOmnisphere (path); }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Omnisphere"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    // Registers a new format with the Studio's manager, which owns it.
    static FakeOmnisphereFormat& addTo (juce::AudioPluginFormatManager& formats)
    {
        auto* format = new FakeOmnisphereFormat();
        formats.addFormat (format);
        return *format;
    }

protected:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double rate, int block,
                               PluginCreationCallback callback) override
    {
        if (failCreation)
        {
            callback (nullptr, "The plug-in could not be opened");
            return;
        }
        auto instance = std::make_unique<FakeOmnisphere> (FakeOmnisphere::factoryState (factoryPatch));
        instance->behaviour = behaviour;
        instance->setRateAndBufferSizeDetails (rate, block);
        created.push_back (instance.get());
        callback (std::move (instance), {});
    }
};
}
