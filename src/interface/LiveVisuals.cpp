/*
 * Creates, raises and deletes the visuals window. Deletion lives here because Live.h only
 * forward-declares VisualWindow, and deleting needs the complete type.
 */
#include "interface/Live.h"
#include "visuals/Screening.h"
#include "visuals/VisualWindow.h"

namespace korvel
{
void VisualWindowDeleter::operator() (VisualWindow* window) const
{
    delete window; // its destructor leaves full screen first
}

void resetVisualWindow (VisualWindowPointer& slot, VisualWindow* next)
{
    slot.reset (next);
}

bool isVisualWindowVisible (const VisualWindow& window)
{
    return window.isVisible();
}

void Live::showVisuals()
{
    if (visualWindow != nullptr && visualWindow->isVisible())
    {
        visualWindow->setMinimised (false);
        visualWindow->toFront (true);
        visualWindow->screening->grabKeyboardFocus();
        return;
    }
    // The play callback holds a safe pointer, so it does nothing once the view is gone.
    const juce::Component::SafePointer<Live> view (this);
    resetVisualWindow (visualWindow, new VisualWindow (studio, [view]
    {
        if (view != nullptr)
            view->togglePlay();
    }));
}
}
