/*
 * Runs the main window from a timer: each tick collects a finished export, steps the mix and any
 * map generation, refreshes the meters, drops hidden windows, checks the recording and repaints.
 * The engine is shared with the audio callback, so its transport values are read as atomics while
 * its writer and recent-audio ring are read under its lock. The first map is built in the
 * constructor before the device and the timer start. After a map change, the node count, the click
 * areas and the view fit are brought up to date here.
 */
#include "interface/Live.h"
#include "interface/OmniBrowser.h"
#include "interface/SampleBrowser.h"
#include "engine/Sound.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include "libraries/Omnisphere.h"
#include "platform/Folders.h"

namespace korvel
{
namespace
{
// The level a Sound published after its last piece.
float publishedLevel (const Node& node)
{
    // Relaxed order is enough because the level is only displayed and no other data depends on it.
    // A node without a sound reads 0.
    return node.sound != nullptr ? node.sound->level.load (std::memory_order_relaxed) : 0.0f;
}
}

Live::Live (bool audio, std::optional<juce::int64> firstMapSeed) : withAudio (audio)
{
    setWantsKeyboardFocus (true);
    setOpaque (true);
    // Has to come before buildFirstMap, so that whatever it draws from this generator starts from
    // the given seed.
    if (firstMapSeed.has_value())
        studio.random.setSeed (*firstMapSeed);
    buildFirstMap();
    // Recorded now so that the first tick does not take the initial nodes for a change.
    lastNodeCount = (int) map->nodes.size();

    if (withAudio)
    {
        // Asks for no inputs and two outputs; JUCE returns an error text, or an empty string on
        // success.
        deviceText = deviceManager.initialiseWithDefaultDevices (0, 2);
        deviceManager.addAudioCallback (engine);
        startTimerHz (timerHz);
    }
}

Live::~Live()
{
    // The timer stops first, so no tick can touch windows or the engine while they are taken down.
    // The audio callback is removed before recording stops and the device closes.
    stopTimer();
    resetVisualWindow (visualWindow, nullptr);
    deviceManager.removeAudioCallback (engine);
    pluginEditorWindow.reset();
    browserWindow.reset();
    audioSettingsWindow.reset();
    engine->stopRecording();
    deviceManager.closeAudioDevice();
    fileChooser.reset();
    pendingCapture.reset();
}

void Live::buildFirstMap()
{
    studio.omni.scan();
    // The scan must come first, because availability is judged by the number of patches it found.
    if (omnisphere::available ((int) studio.omni.patches.size()))
    {
        map->scene = 5;
        const Palette palette = map->palette;
        job.start (palette, generateNewMap);
        // Runs the job to its end inside the constructor, unlike the timer, which advances it by
        // one step per tick.
        while (job.busy)
            job.step (false);
    }
    else
    {
        // Without Omnisphere a generated map would be empty: start on the built-in scene instead.
        studio.startScene (0, true);
        const juce::String text = omnisphere::unavailableText;
        // A status that is already there is kept behind the notice instead of being overwritten.
        studio.status = studio.status.isEmpty() ? text : text + "   /   " + studio.status;
    }
    studio.undoStack.clear(); // the first map cannot be undone
}

void Live::timerCallback()
{
    using namespace std::chrono_literals;
    // valid() has to be asked first, as waiting on an empty future is undefined. The zero wait
    // never blocks the interface, and get() empties the future, so a result is shown once.
    if (exportResult.valid() && exportResult.wait_for (0s) == std::future_status::ready)
        studio.status = exportResult.get();

    if (visualWindow != nullptr && ! isVisualWindowVisible (*visualWindow))
        resetVisualWindow (visualWindow, nullptr);

    studio.mix.step (*map, *engine, engine->publishedBeats.load(), engine->playing.load());
    refreshMeters();
    stepGeneration();

    if (! job.busy && ! menuOpen && pressedArea.action == actionNone)
        studio.scheduleOmniInstances (pluginEditorWindow != nullptr ? pluginEditorWindow->keptAlive.get() : nullptr);

    if (pluginEditorWindow != nullptr)
    {
        // A hidden editor is released here rather than in its own callback, and followOmniPatch
        // runs while it still exists.
        if (! pluginEditorWindow->isVisible())
        {
            followOmniPatch();
            pluginEditorWindow.reset();
        }
        else
        {
            const auto& kept = pluginEditorWindow->keptAlive;
            // Once no node in the map holds the sound being edited, the editor closes; until then
            // keptAlive preserves that sound.
            const bool held = std::any_of (map->nodes.begin(), map->nodes.end(),
                                           [&] (const Node& node) { return node.sound == kept; });
            if (! held)
                pluginEditorWindow.reset();
        }
    }
    if (browserWindow != nullptr && ! browserWindow->isVisible())
        browserWindow.reset();
    if (audioSettingsWindow != nullptr && ! audioSettingsWindow->isVisible())
        audioSettingsWindow.reset();

    // With no device, an earlier error text is kept and only an empty one is filled in.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        deviceText.clear();
    else if (deviceText.isEmpty())
        deviceText = "Choose an output in Audio Settings";

    stepRecording();

    // Comes after the device check, which would otherwise clear this warning in the same tick.
    if (engine->writeFailed.load())
        deviceText = juce::String::fromUTF8 ("Disk too slow · some WAV blocks were lost");
    repaint();
}

void Live::stepGeneration()
{
    if (job.busy)
    {
        job.step (true);
        // While the job runs, the autonomy below is held back; on the tick it ends, control goes
        // on to the idle test.
        if (job.busy)
            return;
        if (job.succeeded)
        {
            // The view is refitted only for a new map, an added cluster or scope 0, and not when a
            // position was forced.
            const bool fits = job.mode == generateNewMap || job.mode == generateAddCluster || job.palette.scope == 0;
            if (fits && ! job.forcedPositionSet)
                fitView (0);
            changedClusters = job.targets;
            highlightUntil = juce::Time::getMillisecondCounterHiRes() + 5500.0;
        }
        lastNodeCount = (int) map->nodes.size();
        // These areas describe the map before the job, so a press must not be matched against
        // them.
        areas.clear();
        pressedArea = {};
        hoverHint.clear();
    }

    const bool idle = ! job.busy && ! dialogOpen && pressedArea.action == actionNone && ! menuOpen
                   && fileChooser == nullptr && browserWindow == nullptr && pluginEditorWindow == nullptr;
    if (! idle)
        return;
    // Measured before autonomyTick can change the map. The view follows new nodes only if the
    // whole map was visible, which leaves a zoomed-in view where it is.
    const juce::Rectangle<float> onScreen (mapToScreen (*this, fitBounds.getTopLeft()),
                                           mapToScreen (*this, fitBounds.getBottomRight()));
    const bool wholeMapVisible = mapRect.contains (onScreen);
    studio.autonomyTick();
    const int count = (int) map->nodes.size();
    if (count != lastNodeCount && wholeMapVisible)
        fitView (0);
    lastNodeCount = count;
}

void Live::stepRecording()
{
    if (! recording)
        return;
    bool writerGone;
    {
        // The lock covers just this look at the writer; the status is changed after its release.
        const juce::ScopedLock sl (engine->lock);
        writerGone = engine->writer == nullptr;
    }
    if (writerGone)
    {
        recording = false;
        studio.status = "Recording stopped after device change";
        return;
    }
    const double seconds = engine->publishedSeconds.load();
    // The limit is counted in frames, so a higher sample rate gives a shorter time per file.
    if (seconds - (double) recordingStart <= rolloverFrames / engine->sampleRate.load())
        return;
    // The new file's writer is opened first and swapped in under the lock, so the audio runs
    // on from one file into the next without a gap.
    const auto next = folders::freshSibling (recordingFile, "wav");
    if (engine->startRecording (next))
    {
        recordingFile = next;
        studio.status = juce::String::fromUTF8 ("New file · ") + next.getFileName();
    }
    else
    {
        engine->stopRecording();
        recording = false;
        studio.status = "Recording stopped";
    }
    // Whole seconds are stored: 125.7 becomes 125, so the next file may roll over up to a second
    // early but not late.
    recordingStart = (juce::int64) seconds;
}

void Live::togglePlay()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        openAudioSettings();
        return;
    }
    bool was = engine->playing.load();
    // A failed exchange reloads `was`, so the flip applies to the value really held. Afterwards
    // `was` is the old state, hence "Paused" when it is true.
    while (! engine->playing.compare_exchange_weak (was, ! was))
    {
    }
    studio.status = was ? "Paused" : "Playing";
    repaint();
}

void Live::traceSelectedLevel()
{
    const Node* node = map->findNode (studio.selectedId);
    const int id = node != nullptr ? node->p.id : -1;
    // A change of selection clears the trace, so levels of two nodes never mix; -1 stands for no
    // node.
    if (id != levelTraceNodeId)
    {
        levelTraceNodeId = id;
        levelTrace.fill (0.0f);
    }
    if (node != nullptr && engine->playing.load())
    {
        // Moves the oldest level to the end, where the new one overwrites it: a, b, c becomes b,
        // c, new. While paused the trace stands still.
        std::rotate (levelTrace.begin(), levelTrace.begin() + 1, levelTrace.end());
        levelTrace.back() = clamp01 (publishedLevel (*node));
    }
}

void Live::refreshMeters()
{
    traceSelectedLevel();
    if (engine->playing.load())
        sampleModulationHistory (*map, engine->publishedSeconds.load());

    const juce::ScopedLock sl (engine->lock);
    const auto& ring = engine->recent;
    if (soundPanelOpen && ring.written > 0)
    {
        // With 1000 frames written and a hop of 256 the newest slot is 3. Reading starts one slot
        // later, at the oldest, and ends on the newest, so the copy is in time order.
        const auto newest = (ring.written - 1) / std::max (1, ring.hop);
        for (int i = 0; i < RecentMaster::overviewSize; ++i)
            recentOverview[(size_t) i] = ring.overview[(newest + 1 + i) % RecentMaster::overviewSize];
    }
    recentSeconds = (float) std::min ((double) ring.written / engine->sampleRate.load(), 120.0);
}

void Live::clearMap()
{
    // Both windows are closed before the map they work on is emptied.
    browserWindow.reset();
    pluginEditorWindow.reset();
    studio.clearMap();
    areas.clear();
    fitView (0);
    repaint();
}

void Live::openAudioSettings()
{
    if (audioSettingsWindow != nullptr)
    {
        audioSettingsWindow->toFront (true);
        return;
    }
    auto* selector = new juce::AudioDeviceSelectorComponent (deviceManager, 0, 0, 2, 2, false, false, false, false);
    selector->setSize (530, 395);
    audioSettingsWindow = std::make_unique<EditorWindow> (juce::String::fromUTF8 ("Korvel · Audio"), selector, nullptr);
}

void Live::openSampleBrowser()
{
    // The old browser is destroyed before the new one is constructed, so two never exist at once.
    browserWindow.reset();
    browserWindow = std::make_unique<EditorWindow> ("Korvel   /   Sampler", new SampleBrowser (studio), nullptr);
}

void Live::openOmniBrowser()
{
    followOmniPatch();
    browserWindow.reset();
    browserWindow = std::make_unique<EditorWindow> ("Korvel   /   Omnisphere",
                                                    new OmniBrowser (studio, std::nullopt, 0), nullptr);
}

bool Live::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! job.busy && ! dialogOpen && files.size() == 1 && juce::File (files[0]).hasFileExtension ("korvel");
}

void Live::filesDropped (const juce::StringArray& files, int, int)
{
    // Asked again at the drop, since a job or dialog may have started during the drag.
    if (! isInterestedInFileDrag (files))
        return;
    studio.loadSession (juce::File (files[0]));
    fitView (0);
    repaint();
}

Live* liveFromSafePointer (const juce::Component::SafePointer<juce::Component>& pointer)
{
    // Gives null when the component has been deleted or is of another type, so callers must check.
    return dynamic_cast<Live*> (pointer.getComponent());
}
}
