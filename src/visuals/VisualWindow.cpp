#include "visuals/VisualWindow.h"
#include "interface/look/ConsoleStyle.h"
#include "visuals/Screening.h"
#include <algorithm>

namespace korvel
{
juce::Point<int> visualWindowSize (juce::Rectangle<int> userArea)
{
    const int width = std::min ((int) (1.43 * userArea.getHeight()), std::min ((int) (0.87 * userArea.getWidth()), 1440));
    return { width, width * 9 / 16 };
}

VisualWindow::VisualWindow (Studio& studio, std::function<void()> playPause)
    : juce::DocumentWindow ("Korvel   /   Visuals", paletteBaseDeep, juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (640, 360, 7680, 4320);
    // Keys go on to the Screening inside.
    setWantsKeyboardFocus (false);

    screening = new Screening (studio);
    screening->onPlayPause = std::move (playPause);
    screening->onFullScreen = [this] { toggleFullScreen(); };
    screening->onEscape = [this] { escape(); };

    // The user area the main window is sized from; without a display there is nothing to show.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = visualWindowSize (display != nullptr ? display->userArea : juce::Rectangle<int> (1280, 720));
    screening->setSize (size.x, size.y);
    setContentOwned (screening, true);
    centreWithSize (getWidth(), getHeight());
    // On the desktop only now, at its final bounds: a window manager that answers an earlier
    // size late would otherwise shrink the window to its limits.
    addToDesktop();
    setVisible (true);
    screening->grabKeyboardFocus();
}

VisualWindow::~VisualWindow()
{
    leaveFullScreen();
}

bool VisualWindow::isFullScreen() const
{
    return juce::Desktop::getInstance().getKioskModeComponent() == this;
}

void VisualWindow::leaveFullScreen()
{
    if (isFullScreen())
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);
}

void VisualWindow::toggleFullScreen()
{
    if (isFullScreen())
        leaveFullScreen();
    else
        juce::Desktop::getInstance().setKioskModeComponent (this, true);
    screening->grabKeyboardFocus();
}

void VisualWindow::escape()
{
    if (isFullScreen())
        toggleFullScreen();
    else
        setVisible (false);
}

void VisualWindow::closeButtonPressed()
{
    leaveFullScreen();
    setVisible (false);
}
}
