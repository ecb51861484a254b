#include "interface/MainWindow.h"
#include "interface/look/ConsoleStyle.h"

namespace korvel
{
MainWindow::MainWindow() : juce::DocumentWindow (title, paletteBaseDeep, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (940, 620, 6000, 4000);
    // When the window gains focus, keys go on to the view inside it.
    setWantsKeyboardFocus (false);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
}
