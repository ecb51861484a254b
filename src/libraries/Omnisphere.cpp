#include "libraries/Omnisphere.h"
#include "platform/Folders.h"

namespace korvel::omnisphere
{
juce::File pluginFile()
{
    return folders::vst3Folder().getChildFile (pluginFileName);
}

bool available (int patchesFound)
{
    // A ".vst3" is a bundle folder on Linux and a file elsewhere: ask whether it exists at all.
    return patchesFound > 0 && pluginFile().exists();
}
}
