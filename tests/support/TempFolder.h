/*
 * Ties two pieces of outside state, a uniquely named temporary folder and an environment variable,
 * to a scope: constructors set them up and destructors put things back, even when a test leaves
 * early.
 */
#pragma once
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <string>

namespace korvel::test
{
// A fresh folder in the system's temporary folder, deleted with everything in it.
struct TempFolder
{
    juce::File folder;

    explicit TempFolder (const juce::String& name = "korvel-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (name + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    // A copy would name the same folder, and whichever died first would delete it under the other.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File operator/ (const juce::String& path) const { return folder.getChildFile (path); }
};

// Sets an environment variable for one scope and restores it afterwards.
struct ScopedEnvironment
{
    std::string name;
    bool had = false;
    std::string previous;

    ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
        {
            had = true;
            // Copied into a string because the pointer from getenv may not survive the setenv that
            // follows.
            previous = old;
        }
        ::setenv (variable, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (had)
            ::setenv (name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};
}
