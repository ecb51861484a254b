#include "libraries/PluginFile.h"
#include "platform/Folders.h"

namespace korvel
{
const juce::StringArray assignableParameterNames { "spray", "spread", "drift", "width", "flutter", "movement", "size", "mix" };

juce::File makerPluginFile (const juce::String& name, bool instrument)
{
    return folders::vst3Folder()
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
}
