#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace korvel
{
struct Studio;

// The Omnisphere patch browser: pick a patch by library, category, subcategory and name.
class OmniBrowser : public juce::Component
{
public:
    // With an add position a chosen patch becomes a new node there, next to the source node.
    OmniBrowser (Studio& studio, std::optional<juce::Point<float>> addPosition, int sourceNodeId);
    ~OmniBrowser() override;
    void paint (juce::Graphics& g) override;

    Studio& studio;
    std::optional<juce::Point<float>> addPosition;
    int sourceNodeId = 0;
};
}
