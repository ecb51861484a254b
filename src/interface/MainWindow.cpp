#include "interface/MainWindow.h"
#include "interface/look/ConsoleStyle.h"

namespace korvel
{
MainWindow::MainWindow() : juce::DocumentWindow (title, paletteBaseDeep, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (940, 620, 6000, 4000);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
}
