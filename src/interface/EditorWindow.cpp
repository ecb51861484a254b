#include "interface/EditorWindow.h"
#include "interface/look/ConsoleStyle.h"

namespace korvel
{
EditorWindow::EditorWindow (const juce::String& title, juce::Component* content, std::shared_ptr<Sound> keep)
    : juce::DocumentWindow (title, palettePanel, juce::DocumentWindow::closeButton, true),
      keptAlive (std::move (keep))
{
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // The content (a plug-in's editor) goes before the Sound that hosts its plug-in.
    clearContentComponent();
    keptAlive.reset();
}

void EditorWindow::closeButtonPressed()
{
    setVisible (false);
}
}
