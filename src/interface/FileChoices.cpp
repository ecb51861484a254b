// The view's file choosers and what a chosen file does: open, save a copy, record, export the
// recent master.
#include "interface/Live.h"
#include "platform/Folders.h"

namespace korvel
{
FileChoice fileChoiceFor (int action, juce::Time now)
{
    const bool save = action == actionSaveSession || action == actionRecord || action == actionKeepRecent;
    const bool audio = action == actionRecord || action == actionKeepRecent;
    FileChoice choice;
    choice.action = action;
    choice.pattern = audio ? "*.wav" : "*.korvel";
    choice.title = save ? "Save" : "Open";
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    choice.start = save ? documents.getChildFile ("Korvel " + now.formatted ("%Y-%m-%d_%H-%M-%S")
                                                  + choice.pattern.substring (1))
                        : documents;
    // Nothing is replaced by accident: the save chooser asks first, and the handler writes a
    // fresh sibling of an existing file anyway.
    choice.flags = (save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                         : juce::FileBrowserComponent::openMode)
                 | juce::FileBrowserComponent::canSelectFiles;
    return choice;
}

void Live::browse (int action)
{
    if (fileChooser != nullptr)
        return;
    const auto choice = fileChoiceFor (action, juce::Time::getCurrentTime());
    // The platform's dialog where there is one; on a Linux desktop without zenity or kdialog the
    // framework shows its own.
    fileChooser = std::make_unique<juce::FileChooser> (choice.title, choice.start, choice.pattern, true);

    juce::Component::SafePointer<juce::Component> view (this);
    auto done = [view, action] (const juce::File& file)
    {
        if (view == nullptr)
            return;
        // The chooser may still be inside its own callback: act from a message of our own.
        juce::MessageManager::callAsync ([view, action, file]
        {
            if (auto* live = liveFromSafePointer (view))
                live->fileChosen (action, file);
        });
    };
    if (launchChooser)
        launchChooser (choice, done);
    else
        fileChooser->launchAsync (choice.flags, [done] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}

void Live::fileChosen (int action, const juce::File& file)
{
    fileChooser.reset();
    if (file == juce::File())
    {
        pendingCapture.reset();
        repaint();
        return;
    }
    switch (action)
    {
        case actionKeepRecent:
        {
            if (pendingCapture == nullptr)
                break;
            studio.status = "Writing recent master and session...";
            exportResult = std::async (std::launch::async,
                                       [capture = std::move (pendingCapture), file]() { return capture->keep (file); });
            break;
        }
        case actionRecord:
        {
            recordingFile = folders::freshSibling (file, "wav");
            recording = engine->startRecording (recordingFile);
            if (recording)
            {
                engine->playing = true;
                recordingStart = (juce::int64) engine->publishedSeconds.load();
                studio.status = juce::String::fromUTF8 ("Recording \xc2\xb7 ") + recordingFile.getFileName();
            }
            else
                studio.status = "Recording unavailable";
            break;
        }
        case actionSaveSession:
            followOmniPatch();
            studio.saveSession (folders::freshSibling (file, "korvel"));
            break;
        case actionOpenSession:
            studio.loadSession (file);
            fitView (0);
            break;
        default: break;
    }
    repaint();
}

void Live::captureRecent()
{
    using namespace std::chrono_literals;
    const bool exporting = exportResult.valid() && exportResult.wait_for (0s) != std::future_status::ready;
    if (fileChooser != nullptr || pendingCapture != nullptr || exporting)
    {
        studio.status = "Finish the current export first";
        repaint();
        return;
    }
    // The session snapshot names the patch picked inside an open Omnisphere editor.
    followOmniPatch();
    auto capture = std::make_unique<RecentCapture>();
    if (! capture->take (studio))
    {
        studio.status = "Play first to capture recent audio";
        repaint();
        return;
    }
    pendingCapture = std::move (capture);
    browse (actionKeepRecent);
    repaint();
}
}
