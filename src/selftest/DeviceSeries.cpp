// The device and dense series: a window-less main view plays a generated map on the default audio
// device for a chosen time while the message loop runs on, then reports stream time, CPU load
// and underruns. The dense series generates its own map first, with screenshots and optionally
// the visuals window.
#include "selftest/DeviceSeries.h"
#include "selftest/Suites.h"
#include "interface/Live.h"
#include "selftest/Measures.h"
#include "visuals/Screening.h"
#include "visuals/VisualWindow.h"

namespace korvel
{
namespace
{
void append (const juce::File& report, const juce::String& text)
{
    report.appendText (text, false, false, "\r\n");
}

// A snapshot of the whole view at scale 1 as "<name>.png" beside the report.
void snapshotBeside (Live& view, const juce::File& report, const juce::String& name)
{
    juce::PNGImageFormat png;
    saveImage (view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f), report.getSiblingFile (name + ".png"), png);
}

Screening* screeningOf (Live* view)
{
    return view != nullptr && view->visualWindow != nullptr ? view->visualWindow->screening : nullptr;
}

// 5 s: the visuals have shown a frame; then world 3 is chosen by hand.
void checkFrame (Live* view, const juce::File& report)
{
    auto* screening = screeningOf (view);
    if (screening == nullptr)
        return;
    append (report, screening->lastFrame.isValid() ? juce::String (" / Frame OK") : " / No frame " + screening->status);
    screening->applyCommand (3);
}

// 13 s: world 3 is on screen; the window leaves full screen and hides (the view's timer drops it).
void checkStyleSwitch (Live* view, const juce::File& report)
{
    auto* screening = screeningOf (view);
    if (screening == nullptr)
        return;
    if (screening->lastFrame.isValid() && screening->director.request.worldA == 3)
        append (report, " / Switch OK");
    auto* window = view->visualWindow.get();
    if (juce::Desktop::getInstance().getKioskModeComponent() == window)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    window->setVisible (false);
}

int finishDeviceTest (Live& view, const juce::File& report, int seconds)
{
    append (report, " / " + juce::String (view.studio.rotationCounter) + " rotation steps");
    auto* device = view.deviceManager.getCurrentAudioDevice();
    const double played = view.engine->publishedSeconds.load();
    append (report, "\nStream " + juce::String (played, 3) + " s / CPU "
                        + juce::String (view.deviceManager.getCpuUsage() * 100.0, 1) + "% / xruns "
                        + juce::String (device != nullptr ? device->getXRunCount() : -1));
    return played > 0.9 * seconds ? 0 : streamTooShortExitCode;
}
}

DeviceSeriesSettings readDeviceSeries (bool dense, const juce::StringArray& arguments)
{
    // Token 0 is the switch; a missing token reads as empty.
    const int tokens = arguments.size() + 1;
    auto token = [&arguments] (int i) { return arguments[i - 1]; };
    DeviceSeriesSettings settings;
    if (dense && tokens >= 2)
        settings.clusters = juce::jlimit (1, 96, token (1).getIntValue());
    if (dense && tokens > 3)
        settings.complexity = juce::jlimit (0.0f, 1.0f, (float) token (3).getIntValue() * 0.01f);
    settings.tools = token (5) == "tools";
    settings.binaural = token (4) == "binaural";
    settings.visuals = dense && token (5) == "visuals";
    settings.seconds = juce::jlimit (5, 120, token (2).getIntValue());
    return settings;
}

int startDeviceSeries (std::unique_ptr<Live>& headless, bool dense, const juce::StringArray& arguments,
                       std::function<void (int)> finished)
{
    const auto settings = readDeviceSeries (dense, arguments);
    // Without "build/" the report would be lost and the series could only report success blind.
    const auto build = juce::File::getCurrentWorkingDirectory().getChildFile ("build");
    build.createDirectory();
    const auto report = build.getChildFile ("device.txt");

    headless.reset();
    headless = std::make_unique<Live> (true);
    Live& view = *headless;
    auto& studio = view.studio;
    auto* device = view.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        report.replaceWithText (view.deviceText.isNotEmpty() ? view.deviceText : "No audio output device could be opened",
                                false, false, "\r\n");
        return noDeviceExitCode;
    }
    report.replaceWithText (device->getName() + " / " + juce::String (device->getCurrentSampleRate()) + " Hz / "
                                + juce::String (device->getCurrentBufferSizeSamples()) + " samples",
                            false, false, "\r\n");

    if (dense)
    {
        Palette palette = view.map->palette;
        palette.count = settings.clusters;
        palette.mood = 5;
        palette.rhythm = true;
        palette.mask = 4095;
        palette.complexity = settings.complexity.value_or (palette.complexity);
        studio.random.setSeed (482);
        view.job.start (palette, generateNewMap);
        const bool succeeded = stepGenerationToEnd (view.job);
        append (report, " / " + juce::String ((int) studio.clusterIds().size()) + " clusters");
        view.setSize (1680, 1010);
        snapshotBeside (view, report, "Dense");
        if (! succeeded)
        {
            append (report, studio.status);
            return denseGenerationExitCode;
        }
    }

    if (settings.tools)
    {
        view.map->dialogue = 0.8f;
        view.map->room = 0.44f;
        view.map->bassLock = true;
        view.soundPanelOpen = true;
        append (report, " / Live tools");
    }
    view.map->binaural = settings.binaural;
    if (settings.binaural)
        append (report, " / Binaural");

    const juce::Component::SafePointer<Live> alive (&view);
    if (settings.visuals)
    {
        view.perform ({ actionView3d, {} });
        snapshotBeside (view, report, "Dense3D");
        // A window needs a screen: without one the series plays on with the 3-D view alone.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            append (report, " / 3D / No display for the visuals");
        else
        {
            view.showVisuals();
            append (report, " / 3D + visuals");
            juce::Timer::callAfterDelay (5000, [alive, report] { checkFrame (alive.getComponent(), report); });
            juce::Timer::callAfterDelay (13000, [alive, report] { checkStyleSwitch (alive.getComponent(), report); });
        }
    }

    view.map->volume = 0.0f; // the series plays silently
    studio.commit ({});
    view.engine->playing = true;

    const int seconds = settings.seconds;
    juce::Timer::callAfterDelay (seconds * 1000, [alive, report, seconds, finished]
    {
        if (alive != nullptr)
            finished (finishDeviceTest (*alive.getComponent(), report, seconds));
    });
    return seriesRunning;
}
}
