#pragma once
#include <juce_core/juce_core.h>

// What Korvel relies on of the Omnisphere plug-in: where it is installed and when it counts as
// available. Its state form and library format are read by the patch library and the splicer.
namespace korvel::omnisphere
{
// The plug-in's file name inside the VST3 folder (a bundle folder on Linux).
constexpr const char* pluginFileName = "Omnisphere.vst3";
// Reported by the Omnisphere starting scene when the plug-in or its library is missing.
constexpr const char* unavailableText = "Omnisphere 3 or STEAM library unavailable";

// The plug-in's path in the first VST3 folder.
juce::File pluginFile();
// True when the plug-in is installed and the library scan found at least one patch.
bool available (int patchesFound);
}
