#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace korvel::test
{
// The Omnisphere stand-in VST3 bundle that the build made (tools/omnisphere-standin), or a
// non-existent file when it is missing.
juce::File builtStandin();

// A temporary VST3 folder holding a copy of the stand-in as "Omnisphere.vst3", named by
// KORVEL_VST3_PATH for as long as it lives (the previous value comes back afterwards).
struct StandinFolder
{
    StandinFolder();
    ~StandinFolder();
    StandinFolder (const StandinFolder&) = delete;
    StandinFolder& operator= (const StandinFolder&) = delete;

    bool ready() const { return bundle.isDirectory(); }
    // Loads the installed copy through JUCE's VST3 hosting (message thread); null on failure.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 256,
                                                     juce::String* error = nullptr) const;

    juce::File folder, bundle;
    juce::String previousPath;
    bool hadPath = false;
};
}
