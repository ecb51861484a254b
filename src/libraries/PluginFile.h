#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{
// Parameter names a node's modulation may drive, compared in lower case.
extern const juce::StringArray assignableParameterNames;

// <VST3 folder>/Ostrevale Audio/{Instruments|Effects}/Ostrevale <name>.vst3
juce::File makerPluginFile (const juce::String& name, bool instrument);
// A Sound's display name for a loaded file: its name without extension, "Ostrevale " removed.
juce::String soundDisplayName (const juce::File& file);
// The first automatable, continuous parameter whose name is assignable; -1 when none is.
int assignableParameter (const juce::AudioProcessor& processor);
}
