#include <juce_gui_basics/juce_gui_basics.h>

// The application object. Command-line modes and windows hang off initialise().
class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Korvel"; }
    const juce::String getApplicationVersion() override { return "0.11.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (App)
