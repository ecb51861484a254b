#pragma once
#include "interface/View.h"
#include "map/ClusterGenerator.h"
#include <array>

namespace korvel
{
// The second layer of the main view: the cluster-generation job and the state of the
// Generate & randomize dialog.
class Composer : public View
{
public:
    ClusterGenerator job { studio };
    Palette dialogPalette;                        // count 6, mood 0, mask 31, amount 50, scope 0, ...
    bool dialogOpen = false;
    int matchCount = 0;                           // library patches the dialog palette accepts
    int offeredGroups = 0;                        // bit g: the chosen library offers group g
    int clusterIndexPage = 0;
    std::array<ThumbnailSlot, 16> cardThumbnails; // one per card of the page
    ThumbnailSlot detailThumbnail;
    CachedLayer dialogBackdrop;                   // the dialog's panel, frame and rules

    Composer();
    ~Composer() override;

    // The view's paint with the dialog layer over it.
    void paint (juce::Graphics& g) override;
    void paintGeneratePanel (juce::Graphics& g);
    void paintClusterIndex (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<int>& eligible);
    // The dialog's sliders (Actions 39, 81, 82, 85, 86) set from the pointer.
    void setDialogSlider (const Area& area);
    // A dialog button 31 high.
    void drawDialogButton (juce::Graphics& g, float x, float y, float width, int action, const juce::String& label,
                           bool chosen, int index, bool enabled);
};
}
