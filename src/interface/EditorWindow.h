#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace korvel
{
struct Sound;

// An auxiliary window of the main view: its close button only hides it, and the view's timer
// deletes hidden windows. A plug-in editor's window keeps the node's Sound alive while open.
class EditorWindow : public juce::DocumentWindow
{
public:
    std::shared_ptr<Sound> keptAlive;

    // Owns the content from here on.
    EditorWindow (const juce::String& title, juce::Component* content, std::shared_ptr<Sound> keep);
    ~EditorWindow() override;

    void closeButtonPressed() override;
};
}
