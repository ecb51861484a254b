#include "libraries/PluginFile.h"
#include "engine/Sound.h"
#include "map/document/Node.h"
#include "platform/Folders.h"

namespace korvel
{
namespace
{
constexpr int pluginBlockSize = 256;

// The previous instance lets go of its resources before it goes, and the Sound is prepared
// afresh for whatever replaces it.
void dropPlugin (Sound& sound)
{
    if (sound.plugin != nullptr && sound.preparedRate > 0.0)
        sound.plugin->releaseResources();
    sound.plugin.reset();
    sound.preparedRate = 0.0;
    sound.preparedKind = -1;
}
}

const juce::StringArray assignableParameterNames { "spray", "spread", "drift", "width", "flutter", "movement", "size", "mix" };

juce::File vst3Folder()
{
    return folders::vst3Folder();
}

juce::File makerPluginFile (const juce::String& name, bool instrument)
{
    return vst3Folder()
        .getChildFile ("Ostrevale Audio")
        .getChildFile (instrument ? "Instruments" : "Effects")
        .getChildFile ("Ostrevale " + name + ".vst3");
}

juce::String soundDisplayName (const juce::File& file)
{
    return file.getFileNameWithoutExtension().replace ("Ostrevale ", "");
}

int assignableParameter (const juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        if (parameter->isAutomatable() && ! parameter->isDiscrete()
            && assignableParameterNames.contains (parameter->getName (80).toLowerCase()))
            return i;
    }
    return -1;
}

void assignModulatedParameter (NodeParams& p, const juce::AudioProcessor& processor, const juce::File& file)
{
    const int index = assignableParameter (processor);
    if (index < 0)
        return;
    p.param = index;
    p.centre = processor.getParameters()[index]->getValue();
    if (file.getFileName().startsWith ("Ostrevale "))
        p.depth = 0.24f;
}

juce::String vstParameterName (const Node& node)
{
    const auto* plugin = node.sound != nullptr ? node.sound->plugin.get() : nullptr;
    if (plugin != nullptr && juce::isPositiveAndBelow (node.p.param, plugin->getParameters().size()))
        return plugin->getParameters()[node.p.param]->getName (64);
    return "VST unassigned";
}

bool loadPlugin (Node& node, const juce::File& file, juce::AudioPluginFormatManager& formats, double rate,
                 juce::String& status)
{
    Sound& sound = *node.sound;
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // A plug-in runs its own code in this process: only what the user installed is loaded,
    // never a path that a session file or a drop names elsewhere.
    if (! folders::isInsideVst3Folders (file))
    {
        status = "VST3" + dot + "Only plug-ins inside the VST3 folders are loaded";
        return false;
    }
    // The first registered format that knows the file gives its types: the VST3 format in the
    // program, with any stand-in format a test registers after it.
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formats.getFormats())
        if (types.isEmpty())
            format->findAllTypesForFile (types, file.getFullPathName());
    if (types.isEmpty())
    {
        status = "Unrecognized VST3" + dot + sound.displayName;
        return false;
    }

    juce::String error;
    dropPlugin (sound);
    sound.plugin = formats.createPluginInstance (*types[0], rate, pluginBlockSize, error);
    if (sound.plugin == nullptr)
    {
        status = "VST3" + dot + error;
        return false;
    }
    auto& plugin = *sound.plugin;
    plugin.enableAllBuses();
    if (plugin.getTotalNumOutputChannels() == 0)
    {
        status = "This VST3 has no audio outputs";
        return false;
    }

    if (types[0]->isInstrument || plugin.getTotalNumInputChannels() == 0)
    {
        node.p.kind = kindVst3Instrument;
        node.p.gain = 0.38f;
        node.p.activity = 0.61f;
    }
    else
    {
        node.p.kind = kindVst3Effect;
    }
    sound.prepare (rate, node.p.kind);
    assignModulatedParameter (node.p, plugin, file);
    return true;
}
}
