// The real VST3 round trip: the stand-in plug-in built by this repository, installed into a
// temporary VST3 folder and hosted through juce::VST3PluginFormat.
#include "../tools/omnisphere-standin/SynthMasterState.h"
#include "libraries/Omnisphere.h"
#include "support/SoundRig.h"
#include "support/StandinPlugin.h"
#include <gtest/gtest.h>
#include <cmath>
#include <optional>

using namespace korvel;
using namespace korvel::test;

namespace
{
struct HostedStandin : ::testing::Test
{
    StandinFolder vst3;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    void SetUp() override
    {
        ASSERT_TRUE (vst3.ready()) << "stand-in not built: " << builtStandin().getFullPathName();
        juce::String error;
        instance = vst3.load (48000.0, 256, &error);
        ASSERT_NE (instance, nullptr) << error;
    }

    // The decoded "IComponent" state and the document around it.
    std::unique_ptr<juce::XmlElement> readState (juce::MemoryBlock& component)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr || ! xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
            return nullptr;
        // JUCE's own text form, a byte count followed by the data, and not standard Base64; splice
        // has to write it back with toBase64Encoding.
        if (! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return nullptr;
        return xml;
    }

    // Replaces the synthesis element of the current component state, keeping every other byte.
    void splice (const juce::String& engine, const char* versionPrefix = nullptr)
    {
        // The assertions leave this helper only, not the calling test, which would then go on with
        // the old state.
        juce::MemoryBlock component;
        auto xml = readState (component);
        ASSERT_NE (xml, nullptr);
        standin::ComponentState parsed;
        ASSERT_TRUE (standin::readComponentState (component.getData(), component.getSize(), parsed));
        juce::String chunk = standin::chunkFor (engine);
        // Changes just the start of the version: with the prefix for 2. a 3.x chunk says 2.x and
        // is otherwise the same.
        if (versionPrefix != nullptr)
            chunk = chunk.replace ("<SynthMaster vers=\"3.", versionPrefix);
        juce::MemoryOutputStream out;
        // The first 16 bytes are kept, then come the chunk's length as 8 little-endian bytes and
        // the chunk itself. The length counts UTF-8 bytes plus the closing zero, and the write
        // below has to send that same number.
        out.write (component.getData(), 16);
        out.writeInt64 ((juce::int64) std::strlen (chunk.toRawUTF8()) + 1);
        out.write (chunk.toRawUTF8(), std::strlen (chunk.toRawUTF8()) + 1);
        // The rest starts where the old chunk ended, so this uses the old size; the new chunk may
        // be longer or shorter.
        const auto after = (size_t) standin::chunkStart + parsed.chunk.getSize();
        out.write (static_cast<const char*> (component.getData()) + after, component.getSize() - after);
        // Without this the old text would stay, and getAllSubText would join it to the new.
        xml->getChildByName ("IComponent")->deleteAllTextElements();
        xml->getChildByName ("IComponent")->addTextElement (out.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }

    juce::String patchName()
    {
        juce::MemoryBlock component;
        return readState (component) != nullptr ? standin::entryName (component.getData(), component.getSize())
                                                : juce::String();
    }

    // RMS and a brightness index (RMS of the first difference over RMS) of a held note.
    std::pair<float, float> playNote (int note)
    {
        instance->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        double sum = 0.0, diff = 0.0;
        float previous = 0.0f;
        for (int k = 0; k < 40; ++k)
        {
            midi.clear();
            if (k == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            audio.clear();
            instance->processBlock (audio, midi);
            // The first 8 blocks, about 43 ms, are left out so that the start of the note does not
            // weigh in; the other 32 give the 8192 samples divided by below.
            for (int i = 0; k >= 8 && i < 256; ++i)
            {
                const float x = audio.getSample (0, i);
                sum += x * x;
                diff += (x - previous) * (x - previous);
                previous = x;
            }
        }
        instance->releaseResources();
        // Level cancels out of the second value: a sine of f Hz gives about 2 sin(pi f / 48000),
        // so 0.034 at 262 Hz whatever its loudness. The lower bound on sum turns silence into 0
        // instead of a division by zero.
        return { (float) std::sqrt (sum / (32 * 256)), (float) std::sqrt (diff / std::max (sum, 1.0e-20)) };
    }
};
}

TEST (PluginHosting, OmnisphereCountsAsAvailableOnlyWithThePlugInAndPatches)
{
    {
        StandinFolder vst3;
        ASSERT_TRUE (vst3.ready());
        EXPECT_EQ (omnisphere::pluginFile(), vst3.bundle);
        EXPECT_TRUE (omnisphere::pluginFile().isDirectory()); // a bundle folder on Linux
        EXPECT_TRUE (omnisphere::available (1));
        EXPECT_FALSE (omnisphere::available (0));
        // The patch count is now ample, so the missing bundle alone must make the answer false.
        vst3.bundle.deleteRecursively();
        EXPECT_FALSE (omnisphere::available (10));
    }
}

TEST_F (HostedStandin, LoadsAsAStereoInstrumentWithMixAndSize)
{
    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    juce::AudioProcessorParameter* mix = nullptr;
    juce::AudioProcessorParameter* size = nullptr;
    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName (64) == "Mix")
            mix = parameter;
        if (parameter->getName (64) == "Size")
            size = parameter;
    }
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (size, nullptr);
    EXPECT_FALSE (mix->isDiscrete());
    EXPECT_TRUE (size->isDiscrete());
    EXPECT_EQ (size->getNumSteps(), 3);
    EXPECT_TRUE (mix->isAutomatable());
    EXPECT_LT (instance->getParameters().size(), 8); // no emulated MIDI-CC parameters
}

TEST_F (HostedStandin, StateHasTheSynthMasterFormAndASplicedPatchIsReportedBack)
{
    juce::MemoryBlock component;
    ASSERT_NE (readState (component), nullptr);
    standin::ComponentState parsed;
    ASSERT_TRUE (standin::readComponentState (component.getData(), component.getSize(), parsed));
    EXPECT_GE (component.getSize(), 64u);
    EXPECT_EQ (juce::String (static_cast<const char*> (parsed.chunk.getData()), 21), "<SynthMaster vers=\"3.");
    EXPECT_EQ (standin::entryName (component.getData(), component.getSize()), "Init");
    const auto before = playNote (60);

    splice (standin::synthEngine ("Glass & Shimmer", 0.95f, 0.9f, { "Bright" }));
    // The name comes back as it stands in the chunk's text, with the ampersand still escaped.
    EXPECT_EQ (patchName(), "Glass &amp; Shimmer");
    juce::MemoryBlock after;
    ASSERT_NE (readState (after), nullptr);
    // Everything after the chunk (the stand-in's tail and the wrapper's own data) came back unchanged.
    const auto tail = component.getSize() - (size_t) standin::chunkStart - parsed.chunk.getSize();
    // Both tails are found by counting back from the end, as the chunks differ in length; a
    // shorter state would put that start before its buffer.
    ASSERT_GE (after.getSize(), tail);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - tail,
                            static_cast<const char*> (after.getData()) + after.getSize() - tail, tail),
               0);

    const auto bright = playNote (60);
    EXPECT_GT (bright.first, 1.5f * before.first);  // level 0.9 against 0.5
    EXPECT_GT (bright.second, 1.3f * before.second); // brighter
}

TEST_F (HostedStandin, StateOfAnotherFormIsIgnored)
{
    // This state is well formed but carries another version; the 7 bytes further down are no state
    // document at all. Both must leave the first patch in place.
    splice (standin::synthEngine ("Version Two", 0.5f, 0.5f), "<SynthMaster vers=\"2.");
    EXPECT_EQ (patchName(), "Init");
    instance->setStateInformation ("garbage", 7);
    EXPECT_EQ (patchName(), "Init");
}

TEST_F (HostedStandin, NotesPlayThroughTheSoundChainAndEnd)
{
    // The rig takes the instance over, so the fixture's pointer is null from here and its helpers
    // must not be called.
    SoundRig rig (9, std::move (instance));
    rig.note (57, 0.9f, 0.3f);
    float loudest = 0.0f;
    // Has to outlast the 0.3 s note, since its pending note-off is checked right after: 80 pieces
    // of 256 samples at 48 kHz are 0.43 s.
    for (int k = 0; k < 80; ++k)
    {
        rig.piece();
        loudest = std::max (loudest, rig.sound.level.load());
    }
    EXPECT_TRUE (rig.sound.voice.rendered);
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (rig.sound.hosted.noteOffTimes[57], 0.0); // its note-off went out after 0.3 s
    for (int k = 0; k < 600; ++k)
        rig.piece();
    EXPECT_LT (rig.sound.output.getMagnitude (0, 256), 0.02f * loudest); // released
}

// (All Sound Off, a controller message, cannot reach a VST3 plug-in whose MIDI controllers are
// not emulated by parameters: JUCE's host drops it. The stand-in handles it where it arrives.)
TEST_F (HostedStandin, ResetSilencesItAtOnceAndOnlyChannelOneIsPlayed)
{
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    // Plays one block with at most one message at its first sample and returns the peak. The
    // buffers are reused, so both are cleared or the last message would be sent again.
    auto block = [&] (std::optional<juce::MidiMessage> message)
    {
        midi.clear();
        if (message)
            midi.addEvent (*message, 0);
        audio.clear();
        instance->processBlock (audio, midi);
        return audio.getMagnitude (0, 256);
    };
    block (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_GT (block ({}), 0.01f);
    instance->reset();
    // No note-off was sent, so an exact zero here comes from reset. It also gives the channel 2
    // note below a silent start, where sound could come from nothing else.
    EXPECT_EQ (block ({}), 0.0f);
    EXPECT_EQ (block (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100)), 0.0f);
    EXPECT_GT (block (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)), 0.0f);
    const float held = block ({});
    block (juce::MidiMessage::noteOff (1, 64));
    for (int k = 0; k < 300; ++k) // 1.6 s of the 0.6 s release
        block ({});
    EXPECT_LT (block ({}), 0.1f * held);
    instance->releaseResources();
}
