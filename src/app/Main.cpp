#include "app/CommandLine.h"
#include "app/Modes.h"
#include "libraries/Probe.h"
#include "selftest/Suites.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The application object. A recognised switch runs its mode and quits with its result as
// the exit code; anything else is the normal start.
class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Korvel"; }
    const juce::String getApplicationVersion() override { return "0.11.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        using korvel::CommandLine;
        const auto parsed = CommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
        switch (parsed.mode)
        {
            case CommandLine::analyseVoice:
                setApplicationReturnValue (korvel::runProbeProcess (parsed.pipeName));
                break;
            case CommandLine::render:
                setApplicationReturnValue (korvel::renderOffline (parsed.output, parsed.scene, parsed.seconds,
                                                                  parsed.seed, parsed.session));
                break;
            case CommandLine::generationTest:
                setApplicationReturnValue (korvel::runGenerationTest (parsed.report));
                break;
            case CommandLine::offlineTest:
                setApplicationReturnValue (korvel::runOfflineTests (parsed.testFolder, parsed.testSeconds,
                                                                    parsed.makerPlugins));
                break;
            case CommandLine::normalStart:
                // The windows are not part of this build yet.
                break;
        }
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (App)
