/*
 * Saves a sampler node's filter as attributes of one child element; an inactive filter writes
 * nothing, so its other settings are not kept.
 */
#include "map/document/SampleFilter.h"

namespace korvel
{
void SampleFilter::writeXml (juce::XmlElement& parent) const
{
    if (! active)
        return;
    // The parent owns the new child, so it is not deleted here.
    auto* e = parent.createNewChildElement ("Filter");
    e->setAttribute ("favorites", favorites ? 1 : 0);
    e->setAttribute ("type", type);
    e->setAttribute ("key", key);
    e->setAttribute ("bright", (double) bright);
    e->setAttribute ("harm", (double) harm);
    e->setAttribute ("noise", (double) noise);
    e->setAttribute ("pack", pack);
    e->setAttribute ("category", category);
    e->setAttribute ("text", text);
}
}
