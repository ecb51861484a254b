#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{
struct Node;
struct NodeParams;

// Parameter names a node's modulation may drive, compared in lower case.
extern const juce::StringArray assignableParameterNames;

// The VST3 folder: where "Omnisphere.vst3" and the maker's folder are looked for.
juce::File vst3Folder();
// <VST3 folder>/Ostrevale Audio/{Instruments|Effects}/Ostrevale <name>.vst3
juce::File makerPluginFile (const juce::String& name, bool instrument);
// A Sound's display name for a loaded file: its name without extension, "Ostrevale " removed.
juce::String soundDisplayName (const juce::File& file);
// The first automatable, continuous parameter whose name is assignable; -1 when none is.
int assignableParameter (const juce::AudioProcessor& processor);
// Points the node's modulation at the plug-in's assignable parameter, centred on its current
// value (with the maker's own depth for its plug-ins); without one the node keeps its values.
void assignModulatedParameter (NodeParams& params, const juce::AudioProcessor& processor, const juce::File& file);
// Loads the VST3 plug-in in `file` into the node's Sound (which no other map copy may hold):
// only from inside the VST3 folders, the first type the registered formats find, prepared at
// `rate`. The node becomes a VST3 Instrument (an instrument or a plug-in without inputs) or a
// VST3 Effect and its modulation is pointed at an assignable parameter. False with the reason in
// `status`; the previous instance is gone by then.
bool loadPlugin (Node& node, const juce::File& file, juce::AudioPluginFormatManager& formats, double rate,
                 juce::String& status);
// The hosted parameter the node modulates, at most 64 characters, or "VST unassigned".
juce::String vstParameterName (const Node& node);
}
