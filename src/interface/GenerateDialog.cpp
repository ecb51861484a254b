// Placeholder Generate & randomize dialog: it opens and closes, and the preparing overlay shows
// a running generation.
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void Composer::paint (juce::Graphics& g)
{
    View::paint (g);
    if (job.busy)
        paintPreparing (g);
    else if (dialogOpen)
        paintGeneratePanel (g);
}

void Live::openGeneratePanel()
{
    clusterIndexPage = 0;
    dialogPalette = map->palette;
    dialogOpen = true;
    countPaletteMatches();
    hoverHint.clear();
    areas.clear();
    repaint();
}

void Composer::paintGeneratePanel (juce::Graphics& g)
{
    const auto box = mapRect.withSizeKeepingCentre (420.0f, 160.0f);
    drawPanel (g, box, paletteOutline);
    drawText (g, "Generate & randomize", box.withHeight (60.0f), 20.0f, paletteTextInk, true);
    drawButton (g, { box.getCentreX() - 60.0f, box.getBottom() - 56.0f, 120.0f, 36.0f }, actionCloseDialog, "Close",
                paletteSurfaceRaised, paletteTextInk, false, false, 0);
}

void Composer::paintClusterIndex (juce::Graphics&, juce::Rectangle<float>, const std::vector<int>&) {}

void View::paintPreparing (juce::Graphics& g)
{
    const auto box = mapRect.withSizeKeepingCentre (320.0f, 64.0f);
    drawPanel (g, box, paletteOutline);
    drawText (g, "Preparing clusters", box, 17.0f, paletteTextInk, true);
}

void Composer::setDialogSlider (const Area&) {}

void Composer::drawDialogButton (juce::Graphics& g, float x, float y, float width, int action, const juce::String& label,
                                 bool chosen, int index, bool)
{
    drawButton (g, { x, y, width, 31.0f }, action, label, chosen ? paletteAccentAmber : paletteSurfaceRaised,
                chosen ? paletteBaseDeep : paletteTextInk, false, false, index);
}

void makeClusterThumbnail (ThumbnailSlot& slot, int seed, int width, int height, juce::Colour)
{
    if (slot.hash == seed && slot.image.isValid())
        return;
    slot.image = juce::Image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    slot.hash = seed;
}
}
