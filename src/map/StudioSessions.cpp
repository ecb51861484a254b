#include "map/Placement.h"
#include "map/Studio.h"
#include "map/SessionFile.h"

namespace korvel
{
std::unique_ptr<juce::XmlElement> Studio::createSessionXml() const
{
    return korvel::createSessionXml (map);
}

bool Studio::saveSession (const juce::File& file)
{
    return saveSessionFile (map, file, status);
}

bool Studio::loadSession (const juce::File& file)
{
    SessionServices services;
    services.newNode = [this] (int kind) { return newNode (kind); };
    services.loadFile = [this] (Node& node, const juce::File& source, bool asPlugin, juce::String& reason)
    {
        // The loader leaves its reason in the status line; a loader that gives none leaves the reader's.
        status.clear();
        const bool loaded = loadFile (node, source, asPlugin);
        reason = status;
        return loaded;
    };
    services.layoutSlot = [] (int index, int count) { return layoutSlot (index, count); };
    services.placeVoices = [] (LiveMap& target, const std::vector<int>& clusters) { placeVoices (target, clusters); };
    services.nextId = &nextId;

    auto read = readSessionFile (file, services);
    // The first hosted Omnisphere instance met is kept for the run, even from a refused file.
    if (omniTemplate == nullptr && read.omnisphere != nullptr)
        omniTemplate = read.omnisphere;
    if (! read.ok)
    {
        status = read.status;
        return false;
    }

    pushUndo();
    mix = MixMorph();
    map = std::move (read.map);
    resetRotation();
    selectedId = map.nodes.empty() ? 0 : map.nodes.front().p.id;
    nextAutonomy = engine.publishedSeconds.load() + 50.0;
    commit (read.status);
    return true;
}
}
