// Placeholder until the visuals window exists: no window is ever made, so there is none to delete.
#include "interface/Live.h"

namespace korvel
{
void VisualWindowDeleter::operator() (VisualWindow* window) const
{
    jassert (window == nullptr);
    juce::ignoreUnused (window);
}

void resetVisualWindow (VisualWindowPointer& slot, VisualWindow* next)
{
    slot.reset (next);
}

bool isVisualWindowVisible (const VisualWindow&)
{
    return false;
}

void Live::showVisuals()
{
    studio.status = "Visuals are not available in this build";
    repaint();
}
}
