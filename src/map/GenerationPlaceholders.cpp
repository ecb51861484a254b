// TEMPORARY: stand-ins for functions that other areas provide, so that cluster generation and
// the starting scenes build and run before those areas are merged. Delete each definition when
// its real one arrives; nothing else refers to this file.
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/SampleLibrary.h"
#include <algorithm>

namespace korvel
{
// Sample library: no random pick until sample loading lands.
bool Studio::loadRandomSample (Node&, bool)
{
    return false;
}

// Plug-in and audio loading: an existing plug-in file "loads" as an effect without hosting
// anything; audio files never load.
bool Studio::loadFile (Node& node, const juce::File& file, bool asPlugin)
{
    if (node.sound == nullptr)
        node.sound = std::make_shared<Sound>();
    node.sound->filePath = file.getFullPathName();
    node.sound->displayName = file.getFileNameWithoutExtension().replace ("Ostrevale ", "");
    if (! asPlugin)
    {
        status = "Unsupported or unreadable audio file";
        return false;
    }
    if (! file.exists())
    {
        status = "Unrecognized VST3 · " + node.sound->displayName;
        return false;
    }
    node.p.kind = 13;
    return true;
}

// Voice probe: unavailable, so no reading.
bool Studio::measurePatch (Node&, LiveMap&, bool)
{
    return false;
}

// Autonomy: the cluster's place in the voice rotation, -1 outside it.
int Studio::rotationSlot (int cluster) const
{
    const auto found = std::lower_bound (rotationClusters.begin(), rotationClusters.end(), cluster);
    if (found == rotationClusters.end() || *found != cluster)
        return -1;
    const int n = (int) rotationClusters.size();
    const int i = (int) (found - rotationClusters.begin());
    return (n + i - rotationCounter % n) % n;
}
}
