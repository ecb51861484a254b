#pragma once
#include <juce_core/juce_core.h>

// The one place that knows where things live on this machine. Every default can be
// overridden through the environment, which is how tests point Korvel at fixtures.
namespace korvel::folders
{
// KORVEL_VST3_PATH (colon-separated), else ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3.
juce::Array<juce::File> vst3Folders();
// The first VST3 folder: where "Omnisphere.vst3" and the maker's folder are looked for.
juce::File vst3Folder();
// True when the file lies inside one of vst3Folders() (after resolving "..").
bool isInsideVst3Folders (const juce::File& file);
// KORVEL_OMNISPHERE_LIBRARY, else the factory patches below $XDG_DATA_HOME/Spectrasonics/STEAM.
juce::File omnisphereLibrary();
// KORVEL_SAMPLE_ROOT, else the XDG music folder's "Samples".
juce::File sampleRoot();
// KORVEL_DUCKDB_LIBRARY, else the Sononym installation's libduckdb.so.
juce::File duckdbLibrary();
// KORVEL_DATA_DIR, else $XDG_DATA_HOME/Korvel (application data, favourites).
juce::File applicationData();
// KORVEL_SONONYM_DATA, else $XDG_CONFIG_HOME/Sononym (its database and favourites).
juce::File sononymData();
// The folder of the running executable (the sample index and export live beside it).
juce::File executableFolder();
// Plain environment lookup; empty when unset.
juce::String environment (const char* name);
// The chosen file with the extension, or when that exists the framework's numbered sibling
// ("Set.wav" -> "Set(2).wav"): the one naming rule for every file the program writes fresh.
juce::File freshSibling (const juce::File& chosen, const juce::String& extension);
}
