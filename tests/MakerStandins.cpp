/*
 * Loads four VST3 plug-ins through JUCE, compares what each reports with a table row, then runs
 * forty blocks of audio through it. The steps build on one another: the file gives the
 * description, the description gives the instance, and the instance's parameter index is checked
 * before it is used. A failed ASSERT leaves the whole test, so the rows after it are not run.
 */
#include "libraries/PluginFile.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;

// The stand-ins of the maker's plug-ins, hosted as Korvel hosts them.
TEST (MakerStandins, LoadAsVst3WithTheirKindBusesAndAssignableParameter)
{
    // Declared outside the loop so that it stays in force for each row.
    korvel::test::ScopedEnvironment vst3 ("KORVEL_VST3_PATH", KORVEL_BINARY_DIR "/vst3");
    struct Case { const char* name; bool instrument; int inputs; int parameter; const char* parameterName; };
    const Case cases[] = {
        { "Vendril", false, 2, 1, "Mix" },
        { "Tamsel", false, 2, 1, "Flutter" },  // the discrete "Size" before it is skipped
        { "Halvet", false, 2, 1, "Width" },    // "Dry/Wet Mix" is no exact name
        { "Selvik", true, 0, 0, "Movement" },
    };
    juce::VST3PluginFormat format;
    for (const auto& c : cases)
    {
        const auto file = makerPluginFile (c.name, c.instrument);
        ASSERT_TRUE (file.isDirectory()) << file.getFullPathName();
        EXPECT_EQ (soundDisplayName (file), c.name);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, file.getFullPathName());
        ASSERT_EQ (types.size(), 1) << c.name;
        EXPECT_EQ (types[0]->isInstrument, c.instrument) << c.name;
        EXPECT_EQ (types[0]->manufacturerName, "Ostrevale Audio");

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << c.name << ": " << error;
        // Done before the channel totals are read, as a disabled bus adds nothing to them.
        instance->enableAllBuses();
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2) << c.name;
        EXPECT_EQ (instance->getTotalNumInputChannels(), c.inputs) << c.name;
        const int index = assignableParameter (*instance);
        ASSERT_EQ (index, c.parameter) << c.name;
        EXPECT_EQ (instance->getParameters()[index]->getName (80), c.parameterName);

        // A held note on the instrument sounds; the effects keep a signal finite.
        instance->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            // The phase runs on across blocks (block 1 starts at sin (12.8)), so the effects hear
            // no jump. The buffer is refilled each time because processBlock writes its output
            // over it.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, c.instrument ? 0.0f : 0.3f * (float) std::sin (0.05 * (block * 256 + i)));
            midi.clear();
            // No note-off follows, so the note is held for all 10240 samples, about 213 ms.
            if (block == 0 && c.instrument)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << c.name;
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                }
        }
        EXPECT_GT (peak, 0.001f) << c.name;
        EXPECT_TRUE (instance->hasEditor()) << c.name;
        instance->releaseResources();
    }
}
