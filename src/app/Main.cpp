/*
 * Starts the program and decides how long it lives. The parsed command line takes one of three
 * paths: the device and dense series keep playing in the message loop and report through a
 * callback, other modes run to their end inside initialise, and a normal start builds the window.
 * Paths that end the program early meet in finish, which sets the exit code and asks the loop to
 * stop. The look is set up before any view and must outlive them all, which shutdown ensures.
 */
#include "app/CommandLine.h"
#include "app/Modes.h"
#include "interface/Live.h"
#include "interface/MainWindow.h"
#include "interface/look/ConsoleStyle.h"
#include "selftest/Suites.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>

// The application object. A recognised switch runs its mode and quits with its result as the
// exit code; anything else opens the main window.
class App : public juce::JUCEApplication
{
public:
    ~App() override
    {
        // Already empty if shutdown has run.
        headlessView.reset();
    }

    const juce::String getApplicationName() override { return "Korvel"; }
    const juce::String getApplicationVersion() override { return "0.11.0"; }
    // The probe child is this program too: it must not hand its command line to the parent.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        using namespace korvel;
        const auto line = CommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
        // An offline render draws nothing: it starts without the look and the fonts it loads.
        if (line.mode != CommandLine::render)
            makeLook();
        if (line.mode == CommandLine::deviceTest || line.mode == CommandLine::denseTest)
        {
            // These play on in the message loop and end themselves once their time has passed.
            const int code = startDeviceSeries (headlessView, line.mode == CommandLine::denseTest, line.arguments,
                                                [this] (int result) { finish (result); });
            // Any code but seriesRunning is a final result, so the program quits at once;
            // otherwise the callback calls finish later.
            if (code != seriesRunning)
                finish (code);
            return;
        }
        if (line.mode != CommandLine::normalStart)
        {
            // runMode blocks until its mode is done, before the message loop has begun.
            finish (runMode (line));
            return;
        }
        start (line);
    }

    void shutdown() override
    {
        // Both views go while the look they draw with still exists.
        headlessView.reset();
        mainWindow.reset();
        // JUCE must drop its pointer before the member look is destroyed along with the App.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

private:
    void makeLook()
    {
        using namespace korvel;
        look = std::make_unique<ConsoleStyle>();
        look->setColour (juce::ResizableWindow::backgroundColourId, palettePanel);
        look->setColour (juce::PopupMenu::textColourId, paletteTextInk);
        look->setColour (juce::PopupMenu::headerTextColourId, paletteAccentAmber);
        look->setColour (juce::TextButton::buttonColourId, paletteSurfaceRaised);
        look->setColour (juce::TextButton::textColourOffId, paletteTextInk);
        look->setColour (juce::TextEditor::textColourId, paletteTextInk);
        look->setColour (juce::TextEditor::backgroundColourId, paletteBaseDeep);
        look->setColour (juce::TextEditor::highlightColourId, paletteAccentMint.withAlpha (0.3f));
        look->setColour (juce::ComboBox::textColourId, paletteTextInk);
        look->setColour (juce::ComboBox::backgroundColourId, paletteSurfaceRaised);
        look->setColour (juce::Label::textColourId, paletteTextInk);
        look->setColour (juce::ScrollBar::thumbColourId, paletteTextMuted);
        look->setColour (juce::Slider::trackColourId, paletteAccentMint);
        look->setColour (juce::Slider::thumbColourId, paletteAccentAmber);
        look->setColour (juce::PopupMenu::backgroundColourId, palettePanel);
        look->setColour (juce::PopupMenu::highlightedBackgroundColourId, paletteSurfaceRaised);
        look->setColour (juce::PopupMenu::highlightedTextColourId, paletteAccentMint);
        // JUCE does not take ownership here, so the member look has to keep the object alive.
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    }

    void finish (int exitCode)
    {
        // The value comes first because quit only asks the message loop to stop; the callers still
        // return normally and shutdown follows.
        setApplicationReturnValue (exitCode);
        quit();
    }

    void start (const korvel::CommandLine& line)
    {
        using namespace korvel;
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        if (display == nullptr)
        {
            std::cerr << "Korvel needs a display for its window, and none was found (is DISPLAY set?). "
                         "\"korvel --render out.wav 0 60\" renders a scene without one."
                      << std::endl;
            finish (1);
            return;
        }
        mainWindow = std::make_unique<MainWindow>();
        auto* live = new Live (true);
        const auto user = display->userArea;
        // A user area of 1920 x 1080 gives a view of 1843 x 993, the fractions cut off.
        live->setSize ((int) (user.getWidth() * 0.96), (int) (user.getHeight() * 0.92));
        // The window now owns live and takes its size from it, so setSize has to come earlier.
        mainWindow->setContentOwned (live, true);
        mainWindow->centreWithSize (mainWindow->getWidth(), mainWindow->getHeight());
        mainWindow->setVisible (true);
        // A component can take the focus only while it is showing, hence after setVisible.
        live->grabKeyboardFocus();
        if (line.sessionFile != juce::File())
            live->studio.loadSession (line.sessionFile);
    }

    // Declared before look and so destroyed after it, unless shutdown empties it first.
    std::unique_ptr<korvel::MainWindow> mainWindow;
    std::unique_ptr<korvel::ConsoleStyle> look;
    std::unique_ptr<korvel::Live> headlessView; // the device and dense series only
};

START_JUCE_APPLICATION (App)
