/*
 * Resolves the folders and files the program depends on, each from an environment variable when
 * that holds an absolute path and otherwise from a default. One helper applies the override, and a
 * second finds the XDG base folder that some defaults start from. The lookups keep no cache, so
 * each call reads the environment again.
 */
#include "platform/Folders.h"
#include <cstdlib>

namespace korvel::folders
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

static juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

static juce::File xdg (const char* name, const char* fallbackBelowHome)
{
    auto value = environment (name);
    // An unset, empty or relative value falls back to the folder below home.
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);
    return home().getChildFile (fallbackBelowHome);
}

// The caller computes the fallback before this runs, even when the override wins.
static juce::File overridden (const char* name, const juce::File& fallback)
{
    auto value = environment (name);
    return juce::File::isAbsolutePath (value) ? juce::File (value) : fallback;
}

juce::Array<juce::File> vst3Folders()
{
    juce::Array<juce::File> result;
    auto value = environment ("KORVEL_VST3_PATH");
    if (value.isNotEmpty())
    {
        for (auto& part : juce::StringArray::fromTokens (value, ":", ""))
            if (juce::File::isAbsolutePath (part))
                result.add (juce::File (part));
        // Once the variable is non-empty the defaults are out: if it has no absolute part, the
        // list is empty.
        return result;
    }
    result.add (home().getChildFile (".vst3"));
    result.add (juce::File ("/usr/local/lib/vst3"));
    result.add (juce::File ("/usr/lib/vst3"));
    return result;
}

juce::File vst3Folder()
{
    auto all = vst3Folders();
    return all.isEmpty() ? home().getChildFile (".vst3") : all.getFirst();
}

bool isInsideVst3Folders (const juce::File& file)
{
    // juce::File normalises "..", so a path that climbs out is no longer a child.
    for (auto& folder : vst3Folders())
        if (file.isAChildOf (folder))
            return true;
    // A VST3 folder itself does not count, only what lies below it.
    return false;
}

juce::File omnisphereLibrary()
{
    return overridden ("KORVEL_OMNISPHERE_LIBRARY",
                       xdg ("XDG_DATA_HOME", ".local/share")
                           .getChildFile ("Spectrasonics/STEAM/Omnisphere/Settings Library/Patches/Factory"));
}

juce::File sampleRoot()
{
    return overridden ("KORVEL_SAMPLE_ROOT",
                       juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Samples"));
}

juce::File duckdbLibrary()
{
    return overridden ("KORVEL_DUCKDB_LIBRARY", juce::File ("/opt/Sononym/libduckdb.so"));
}

juce::File applicationData()
{
    return overridden ("KORVEL_DATA_DIR", xdg ("XDG_DATA_HOME", ".local/share").getChildFile ("Korvel"));
}

juce::File sononymData()
{
    return overridden ("KORVEL_SONONYM_DATA", xdg ("XDG_CONFIG_HOME", ".config").getChildFile ("Sononym"));
}

juce::File executableFolder()
{
    return overridden ("KORVEL_PROGRAM_DIR",
                       juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::File freshSibling (const juce::File& chosen, const juce::String& extension)
{
    // An existing extension is replaced before the search, so "Set.aif" with ".wav" looks for
    // "Set.wav". Only a name is chosen; no file is created.
    return chosen.withFileExtension (extension).getNonexistentSibling();
}
}
