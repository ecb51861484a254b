/*
 * Copies the built plug-in bundle into a uniquely named temporary folder and points
 * KORVEL_VST3_PATH there until the object is destroyed. The variable belongs to the whole process,
 * so overlapping instances must be destroyed in reverse order of creation to restore it properly.
 */
#include "support/StandinPlugin.h"
#include <cstdlib>

namespace korvel::test
{
juce::File builtStandin()
{
    // <build>/tools/omnisphere-standin/korvel_omnisphere_standin_artefacts/<config>/VST3/Omnisphere.vst3
    const auto artefacts = juce::File (KORVEL_BINARY_DIR).getChildFile ("tools/omnisphere-standin")
                               .getChildFile ("korvel_omnisphere_standin_artefacts");
    for (auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
    {
        auto bundle = config.getChildFile ("VST3/Omnisphere.vst3");
        if (bundle.isDirectory())
            return bundle;
    }
    // With no build found this returns a path under "missing", which the caller's isDirectory()
    // check turns down.
    return artefacts.getChildFile ("missing/Omnisphere.vst3");
}

StandinFolder::StandinFolder()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-vst3-" + juce::Uuid().toString());
    folder.createDirectory();
    bundle = folder.getChildFile ("Omnisphere.vst3");
    const auto built = builtStandin();
    // An empty bundle marks a missing build or failed copy; the environment variable is still
    // redirected.
    if (! built.isDirectory() || ! built.copyDirectoryTo (bundle))
        bundle = juce::File();
    // The old value is copied before setenv, which may invalidate the pointer from getenv. hadPath
    // keeps an unset variable distinct from one set to empty text.
    if (const char* value = std::getenv ("KORVEL_VST3_PATH"))
    {
        hadPath = true;
        previousPath = value;
    }
    ::setenv ("KORVEL_VST3_PATH", folder.getFullPathName().toRawUTF8(), 1);
}

StandinFolder::~StandinFolder()
{
    if (hadPath)
        ::setenv ("KORVEL_VST3_PATH", previousPath.toRawUTF8(), 1);
    else
        ::unsetenv ("KORVEL_VST3_PATH");
    folder.deleteRecursively();
}

std::unique_ptr<juce::AudioPluginInstance> StandinFolder::load (double rate, int block, juce::String* error) const
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    juce::String message = types.isEmpty() ? "no VST3 type in " + bundle.getFullPathName() : juce::String();
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (! types.isEmpty())
        instance = format.createInstanceFromDescription (*types[0], rate, block, message);
    // Written on success too, so any earlier text in the caller's string is replaced.
    if (error != nullptr)
        *error = message;
    return instance;
}
}
