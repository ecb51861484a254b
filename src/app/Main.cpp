#include "app/CommandLine.h"
#include "libraries/Probe.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The application object. Command-line modes and windows hang off initialise().
class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Korvel"; }
    const juce::String getApplicationVersion() override { return "0.11.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto line = korvel::CommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
        switch (line.mode)
        {
            case korvel::CommandLine::analyseVoice:
                setApplicationReturnValue (korvel::runProbeProcess (line.pipeName));
                break;
            default:
                break;
        }
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (App)
