#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{
// The main window: holds the Live view; closing it quits the program.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    void closeButtonPressed() override;

    static constexpr const char* title = "Korvel 0.11.0   /   Nightbloom";
};
}
