#include "libraries/PluginFile.h"
#include "map/Node.h"
#include "platform/Folders.h"

namespace korvel
{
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
}
