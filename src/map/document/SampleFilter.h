#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// A sampler node's filter over the sample library; stored as the "Filter" element.
struct SampleFilter
{
    bool active = false;
    bool favorites = false;
    int type = -1;        // -1 any, 0 one-shot, 1 loop
    int key = -1;         // pitch class 0..11, -1 any
    float bright = 100;   // highest brightness, percent
    float harm = 0;       // lowest harmonicity, percent
    float noise = 100;    // highest noisiness, percent
    juce::String pack, category, text;

    // Appends the "Filter" child of a sampler's node element when active, else nothing.
    void writeXml (juce::XmlElement& parent) const;
};
}
