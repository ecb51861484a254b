/*
 * Plays the part of a hosted plug-in: it logs the MIDI of each block, produces predictable output
 * and exchanges state in the host's XML form. The constructor builds the parameters, reserves the
 * log and sets a first patch, after which state calls swap the component and controller bytes.
 * Processing first records events and the play head, then picks one kind of output. The count of
 * held notes and the phase carry over from block to block.
 */
#include "support/FakePlugin.h"
#include "../../tools/omnisphere-standin/SynthMasterState.h"
#include <cmath>
#include <limits>

namespace korvel::test
{
FakeParameter::FakeParameter (juce::String idIn, juce::String nameIn, float initial, int stepCount, bool isAutomatable)
    : id (std::move (idIn)), name (std::move (nameIn)), initialValue (initial), steps (stepCount),
      automatable (isAutomatable), value (initial)
{
}

// Counts each call, even one that sets the value already held.
void FakeParameter::setValue (float v)
{
    value = v;
    ++sets;
}

juce::AudioProcessor::BusesProperties FakePlugin::busesFor (const Options& options)
{
    const auto out = options.outputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto buses = BusesProperties().withOutput ("Output", out, true);
    if (! options.instrument)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses;
}

FakePlugin::FakePlugin() : FakePlugin (Options {}) {}

FakePlugin::FakePlugin (const juce::String& name, std::vector<juce::String>* releaseLog)
    : FakePlugin (Options { name, true, 2, releaseLog })
{
}

// The base class is initialised first, so busesFor reads the options before they are moved into
// the member; from here on only the member may be used.
FakePlugin::FakePlugin (Options o) : juce::AudioPluginInstance (busesFor (o)), options (std::move (o))
{
    for (size_t i = 0; i < options.parameters.size(); ++i)
    {
        const auto& setting = options.parameters[i];
        // IDs follow the position in the list, so the default parameters become "p0" and "p1". The
        // step count 0x7fffffff is the bound at which isDiscrete turns false.
        auto parameter = std::make_unique<FakeParameter> ("p" + juce::String ((int) i), setting.name, setting.value,
                                                          setting.discrete ? 3 : 0x7fffffff, setting.automatable);
        // With duplicate names the first one is kept; the pointer stays valid because
        // addHostedParameter hands the parameter to the processor.
        if (setting.name == "Mix" && mix == nullptr)
            mix = parameter.get();
        if (setting.name == "Size" && size == nullptr)
            size = parameter.get();
        addHostedParameter (std::move (parameter));
    }
    midiLog.reserve (8192);
    setPatch ("Init", 0.4f, 0.5f);
    controllerState.append ("controller", 10);
    // An engaged but empty block makes getStateInformation report an empty state until the host
    // sets one.
    if (options.opaqueState)
        rawState.emplace();
}

juce::MemoryBlock FakePlugin::patchState (const juce::String& name, float brightness, float level)
{
    return standin::componentState (standin::chunkFor (standin::synthEngine (name, brightness, level)), 0.5f, 1);
}

// Changes the component state only; while rawState is set, getStateInformation does not show the
// new patch.
void FakePlugin::setPatch (const juce::String& name, float brightness, float level)
{
    componentState = patchState (name, brightness, level);
}

juce::String FakePlugin::patchName() const
{
    return standin::entryName (componentState.getData(), componentState.getSize());
}

juce::MemoryBlock FakePlugin::hostState (const juce::MemoryBlock& component, const juce::MemoryBlock& controller)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    state.createNewChildElement ("IEditController")->addTextElement (controller.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

std::vector<FakePlugin::MidiRecord> FakePlugin::notes() const
{
    std::vector<MidiRecord> result;
    for (auto& record : midiLog)
        if (record.isNoteOn() || record.isNoteOff())
            result.push_back (record);
    return result;
}

void FakePlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = d.descriptiveName = options.name;
    d.pluginFormatName = "VST3";
    d.category = options.instrument ? "Instrument" : "Fx";
    d.manufacturerName = "Korvel Tests";
    d.version = "1.0";
    d.fileOrIdentifier = "/fake/" + options.name + ".vst3";
    d.uniqueId = d.deprecatedUid = 0x4b76544c;
    d.isInstrument = options.instrument;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

void FakePlugin::prepareToPlay (double rate, int block)
{
    ++prepares;
    preparedRate = rate;
    preparedBlockSize = block;
}

void FakePlugin::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    // Takes the number before the increment, so the first call logs block 0.
    const int block = blocks++;
    for (const auto meta : midi)
    {
        MidiRecord record;
        record.block = block;
        record.sample = meta.samplePosition;
        // Longer messages such as SysEx keep only their first three bytes; shorter ones leave the
        // rest zero.
        for (int i = 0; i < juce::jmin (3, meta.numBytes); ++i)
            record.bytes[i] = meta.data[i];
        // Held notes are counted without regard to pitch or channel: on 60, on 64, off 60 leaves
        // 1. A stray note-off cannot take the count below zero.
        if (record.isNoteOn())
            ++held;
        else if (record.isNoteOff() && held > 0)
            --held;
        // Stops at the reserved capacity, since growing would allocate on the audio thread. Later
        // events are dropped from the log but still change the held count.
        if (midiLog.size() < midiLog.capacity())
            midiLog.push_back (record);
    }
    lastPlayHead = getPlayHead();
    // Tells whether this block supplied a position; lastPosition keeps the earlier one when it did
    // not.
    hadPosition = false;
    if (lastPlayHead != nullptr)
        if (auto position = lastPlayHead->getPosition())
        {
            lastPosition = *position;
            hadPosition = true;
        }

    const int n = audio.getNumSamples();
    if (nanOutput)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float pattern[] { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -7.0f, 0.5f };
        // Each channel starts one step further into the six values, so sample 0 is NaN on the left
        // and infinity on the right. This output takes precedence for effects and instruments
        // alike.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                audio.setSample (ch, i, pattern[(i + ch) % 6]);
        return;
    }
    if (! options.instrument)
    {
        audio.applyGain (effectGain);
        return;
    }
    if (options.toneWhileHeld)
    {
        playTone (audio);
        return;
    }
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), constant, n);
}

void FakePlugin::playTone (juce::AudioBuffer<float>& audio)
{
    audio.clear();
    if (held == 0)
        return;
    // Falls back to 48000 when prepareToPlay has given no rate; one cycle then takes about 218
    // samples.
    const double rate = preparedRate > 0.0 ? preparedRate : 48000.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float x = 0.05f * (float) std::sin (phase);
        // The phase outlives the block, so a held note continues without a jump at block borders,
        // and it stands still while no note is held.
        phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.setSample (ch, i, x);
    }
}

void FakePlugin::getStateInformation (juce::MemoryBlock& out)
{
    ++stateGets;
    out = rawState.has_value() ? *rawState : hostState (componentState, controllerState);
}

void FakePlugin::setStateInformation (const void* data, int bytes)
{
    // Counted before the checks below, so ignored and unreadable states count too.
    ++stateSets;
    if (ignoreSetState)
        return;
    if (options.opaqueState)
    {
        rawState = juce::MemoryBlock (data, (size_t) bytes);
        return;
    }
    // Data that is not such a document leaves both states as they were.
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, bytes);
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return;
    if (auto* component = xml->getChildByName ("IComponent"))
    {
        juce::MemoryBlock decoded;
        // Decoding goes into a temporary so that malformed text keeps the previous component
        // state.
        if (decoded.fromBase64Encoding (component->getAllSubText()))
            componentState = decoded;
    }
    // Cleared first, unlike the component: a document whose controller part is absent or
    // undecodable leaves it empty, not stale.
    controllerState.reset();
    if (auto* controller = xml->getChildByName ("IEditController"))
    {
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding (controller->getAllSubText()))
            controllerState = decoded;
    }
}
}
