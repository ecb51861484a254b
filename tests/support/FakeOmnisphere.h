#pragma once
#include "support/FakePlugin.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace korvel::test
{
// A plug-in format that hosts a FakePlugin named "Omnisphere" for every file named
// "Omnisphere.vst3", whether or not it exists: it starts on `factoryPatch` and plays a quiet
// tone while a note is held. Given to a Studio's pluginFormats, it stands in for the installed
// plug-in; it keeps a pointer to every instance it made.
struct FakeOmnisphereFormat : juce::AudioPluginFormat
{
    bool ignoreSetState = false; // the new instances keep their patch
    juce::String factoryPatch = "Factory Init";
    bool failCreation = false;
    std::vector<FakePlugin*> created; // owned by whoever holds them; valid while they live

    static bool isOmnisphere (const juce::String& path) { return juce::File (path).getFileName() == "Omnisphere.vst3"; }

    juce::String getName() const override { return "FakeOmnisphere"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& path) override
    {
        if (! isOmnisphere (path))
            return;
        auto* d = results.add (new juce::PluginDescription());
        d->name = "Omnisphere";
        d->pluginFormatName = getName();
        d->fileOrIdentifier = path;
        d->isInstrument = true;
        d->numInputChannels = 0;
        d->numOutputChannels = 2;
    }
    bool fileMightContainThisPluginType (const juce::String& path) override { return isOmnisphere (path); }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Omnisphere"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    // Registers a new format with the Studio's manager, which owns it.
    static FakeOmnisphereFormat& addTo (juce::AudioPluginFormatManager& formats)
    {
        auto* format = new FakeOmnisphereFormat();
        formats.addFormat (format);
        return *format;
    }

protected:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double rate, int block,
                               PluginCreationCallback callback) override
    {
        if (failCreation)
        {
            callback (nullptr, "The plug-in could not be opened");
            return;
        }
        FakePlugin::Options options;
        options.name = "Omnisphere";
        options.toneWhileHeld = true;
        auto instance = std::make_unique<FakePlugin> (options);
        instance->setPatch (factoryPatch, 0.5f, 0.8f);
        instance->ignoreSetState = ignoreSetState;
        instance->setRateAndBufferSizeDetails (rate, block);
        created.push_back (instance.get());
        callback (std::move (instance), {});
    }
};
}
