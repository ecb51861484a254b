#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <optional>
#include <vector>

namespace korvel::test
{
// A parameter of the fake plug-in that counts how often the host set it.
struct FakeParameter : juce::HostedAudioProcessorParameter
{
    FakeParameter (juce::String id, juce::String name, float initial, int steps, bool automatable = true);

    float getValue() const override { return value.load(); }
    void setValue (float v) override;
    float getDefaultValue() const override { return initialValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    int getNumSteps() const override { return steps; }
    bool isDiscrete() const override { return steps < 0x7fffffff; }
    bool isAutomatable() const override { return automatable; }
    juce::String getParameterID() const override { return id; }

    juce::String id, name;
    float initialValue;
    int steps;
    bool automatable;
    std::atomic<float> value;
    std::atomic<int> sets { 0 };
};

// An in-process stand-in for a hosted VST3 plug-in. Its state has the form JUCE's VST3 host
// produces (a "VST3PluginState" document with "IComponent" and "IEditController" texts), and
// by default the component state is the Omnisphere stand-in's SynthMaster state. It records the
// MIDI and the calls it receives. Parameters by default: "Mix" (continuous) and "Size" (discrete, 3 steps).
struct FakePlugin : juce::AudioPluginInstance
{
    struct ParameterSetting
    {
        juce::String name;
        float value = 0.5f;
        bool discrete = false; // 3 steps
        bool automatable = true;
    };

    struct Options
    {
        juce::String name = "Omnisphere";
        bool instrument = true;  // no inputs; an effect has a stereo input
        int outputs = 2;         // 1 or 2
        std::vector<juce::String>* releaseLog = nullptr; // gets the name at every releaseResources
        std::vector<ParameterSetting> parameters { { "Mix" }, { "Size", 0.5f, true } };
        bool toneWhileHeld = false; // an instrument plays a quiet 220 Hz sine while a note is held, not `constant`
        bool opaqueState = false;   // the state is the bytes last set (rawState), never read as a document
    };

    // One MIDI event as it arrived: the processBlock call it came in (from 0) and its bytes.
    struct MidiRecord
    {
        int block = 0;
        int sample = 0;
        juce::uint8 bytes[3] {};

        bool isNoteOn() const { return (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0; }
        bool isNoteOff() const { return (bytes[0] & 0xf0) == 0x80 || ((bytes[0] & 0xf0) == 0x90 && bytes[2] == 0); }
        int channel() const { return (bytes[0] & 0x0f) + 1; }
        int note() const { return bytes[1]; }
        int velocity() const { return bytes[2]; }
    };

    FakePlugin();
    explicit FakePlugin (Options);
    // A named instance whose releases are logged: enough to count instances and see teardown order.
    explicit FakePlugin (const juce::String& name, std::vector<juce::String>* releaseLog = nullptr);

    // The component state as bytes; setStateInformation replaces it unless ignoreSetState.
    // The controller state is the last document's (empty when it had none).
    juce::MemoryBlock componentState, controllerState;
    std::atomic<bool> ignoreSetState { false };
    // When set, getStateInformation reports these bytes instead of the document (empty: an empty state).
    std::optional<juce::MemoryBlock> rawState;
    // Output: every sample set to `constant`, or a run of NaN, infinities and huge values.
    std::atomic<float> constant { 0.0f };
    std::atomic<bool> nanOutput { false };
    // Effects multiply their input by this (1 passes it through).
    std::atomic<float> effectGain { 1.0f };

    // Recorded (room for 8192 MIDI events, so recording never allocates on the audio thread).
    std::vector<MidiRecord> midiLog;
    std::atomic<int> blocks { 0 }, prepares { 0 }, releases { 0 }, resets { 0 }, stateSets { 0 }, stateGets { 0 };
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    juce::AudioPlayHead* lastPlayHead = nullptr;
    juce::AudioPlayHead::PositionInfo lastPosition;
    bool hadPosition = false;
    FakeParameter* mix = nullptr;  // the parameters named "Mix" and "Size", when there are such
    FakeParameter* size = nullptr;

    // The component state of a stand-in patch.
    static juce::MemoryBlock patchState (const juce::String& name, float brightness = 0.5f, float level = 0.5f);
    void setPatch (const juce::String& name, float brightness = 0.5f, float level = 0.5f);
    // The name the component state reports in its first "<ENTRYDESCR " tag.
    juce::String patchName() const;
    // The host-side state document around a component and a controller state.
    static juce::MemoryBlock hostState (const juce::MemoryBlock& component,
                                        const juce::MemoryBlock& controller = juce::MemoryBlock ("controller", 10));
    // Events of the log that are note-ons or note-offs, in order.
    std::vector<MidiRecord> notes() const;
    void clearLog() { midiLog.clear(); }

    // juce::AudioPluginInstance
    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override { return options.name; }
    void prepareToPlay (double rate, int block) override;
    void releaseResources() override
    {
        ++releases;
        if (options.releaseLog != nullptr)
            options.releaseLog->push_back (options.name);
    }
    void reset() override { ++resets; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return options.instrument; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int size) override;

    Options options;

private:
    static BusesProperties busesFor (const Options&);
    void playTone (juce::AudioBuffer<float>&);

    int held = 0; // notes held, for the tone
    double phase = 0.0;
};
}
