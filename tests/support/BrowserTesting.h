#pragma once
#include "interface/look/ConsoleStyle.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// Shared by the browser tests: painting a component headless, keeping a picture of it under
// build/pictures, comboboxes chosen by their text and pointer events in component units.
namespace korvel::test
{
// The component and its children painted into an image of its size, in the program's look.
inline juce::Image paintedImage (juce::Component& component)
{
    static ConsoleStyle look;
    component.setLookAndFeel (&look);
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
    }
    component.setLookAndFeel (nullptr);
    return image;
}

// Writes build/pictures/<name>.png.
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (KORVEL_BINARY_DIR).getChildFile ("pictures");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Chooses the item with this text as a user would, with the box's notification.
inline void choose (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << "no item " << text << " in " << box.getName();
}

// Types the text into the editor; its change message, which the framework posts, is handed on at once.
inline void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, false);
    if (editor.onTextChange)
        editor.onTextChange();
}

inline juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

// A pointer event at p on the component, pressed at down.
inline juce::MouseEvent pointerAt (juce::Component& component, juce::Point<float> p, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now, 1,
                             p != down);
}
}
