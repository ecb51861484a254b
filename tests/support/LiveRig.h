#pragma once
#include "interface/Live.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// The main view without audio, on a map the test builds, with the desktop seams replaced: menus
// and file choosers are captured instead of shown, so a test can walk them and answer them.
namespace korvel::test
{
// Every item of a menu and its submenus, in menu order, with the submenu path of each.
struct MenuEntry
{
    juce::String path; // "Cluster by instrument/Drums"
    int id = 0;
    bool enabled = false, ticked = false, header = false, separator = false;
};

inline void collectEntries (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry entry { prefix + item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader,
                          item.isSeparator };
        out.push_back (entry);
        if (item.subMenu != nullptr)
            collectEntries (*item.subMenu, prefix + item.text + "/", out);
    }
}

inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    collectEntries (menu, {}, entries);
    return entries;
}

// Copies, so that an entry outlives the list it came from.
inline std::optional<MenuEntry> findEntry (const std::vector<MenuEntry>& entries, const juce::String& path)
{
    for (const auto& e : entries)
        if (e.path == path)
            return e;
    return std::nullopt;
}

inline std::optional<MenuEntry> findEntryWithId (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id && ! e.header && ! e.separator)
            return e;
    return std::nullopt;
}

// Texts of mixed kinds as one array.
inline juce::StringArray strings (std::initializer_list<juce::String> texts)
{
    juce::StringArray array;
    for (const auto& text : texts)
        array.add (text);
    return array;
}

// The top-level texts of a menu (headers and items; separators as "-").
inline juce::StringArray topTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    return texts;
}

struct ShownMenu
{
    juce::PopupMenu menu;
    juce::PopupMenu::Options options;
    std::function<void (int)> done;
};

struct ShownChooser
{
    FileChoice choice;
    std::function<void (const juce::File&)> done;
};

struct LiveRig
{
    TempFolder plugins { "korvel-live-vst3" };
    TempFolder patches { "korvel-live-patches" };
    ScopedEnvironment vst3 { "KORVEL_VST3_PATH", plugins.folder.getFullPathName() };
    ScopedEnvironment omnisphere { "KORVEL_OMNISPHERE_LIBRARY", patches.folder.getFullPathName() };
    std::unique_ptr<Live> live;
    std::vector<ShownMenu> menus;
    std::vector<ShownChooser> choosers;
    std::vector<int> keysDown;

    LiveRig()
    {
        live = std::make_unique<Live> (false);
        live->setSize (1440, 884); // scale 1: logical units are pixels
        live->showMenu = [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                 std::function<void (int)> done) { menus.push_back ({ menu, options, std::move (done) }); };
        live->launchChooser = [this] (const FileChoice& choice, std::function<void (const juce::File&)> done)
        { choosers.push_back ({ choice, std::move (done) }); };
        live->isKeyDown = [this] (int code) { return std::find (keysDown.begin(), keysDown.end(), code) != keysDown.end(); };
        clear();
    }

    Studio& studio() { return live->studio; }
    LiveMap& map() { return live->studio.map; }
    Engine& engine() { return live->studio.engine; }

    // An empty map with nothing to undo, the master at the origin.
    void clear()
    {
        auto& s = studio();
        s.map.nodes.clear();
        s.map.links.clear();
        s.map.mx = s.map.my = 0.0f;
        s.undoStack.clear();
        s.redoStack.clear();
        s.selectedId = 0;
        s.status.clear();
        s.commit ({});
        s.status.clear();
    }

    // A node of the kind in the cluster at a map position; its id.
    int add (int kind, int cluster, float x = 0.0f, float y = 0.0f)
    {
        Node node = studio().newNode (kind);
        node.p.group = cluster;
        node.p.x = x;
        node.p.y = y;
        map().nodes.push_back (node);
        return node.p.id;
    }

    Node& node (int id) { return *map().findNode (id); }
    int undoDepth() { return (int) studio().undoStack.size(); }

    void select (int id)
    {
        studio().selectedId = id;
    }

    // Paints once into an image, so the Areas and node rectangles are those a user would see.
    void paint()
    {
        juce::Image image (juce::Image::ARGB, live->getWidth(), live->getHeight(), true);
        juce::Graphics g (image);
        live->paintEntireComponent (g, false);
    }

    void key (int code, juce::ModifierKeys mods = {})
    {
        live->keyPressed (juce::KeyPress (code, mods, 0));
    }

    // Pointer events in view pixels (the logical units at scale 1).
    juce::Point<float> downAt;
    juce::ModifierKeys downMods;
    int clicks = 1;

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods, bool dragged) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, live.get(), live.get(), now, downAt, now, clicks,
                                 dragged);
    }

    static juce::ModifierKeys withButton (juce::ModifierKeys mods, int button = juce::ModifierKeys::leftButtonModifier)
    {
        return mods.withFlags (button);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = {}, int numberOfClicks = 1,
                int button = juce::ModifierKeys::leftButtonModifier)
    {
        downAt = p;
        clicks = numberOfClicks;
        downMods = mods.withFlags (button);
        live->mouseDown (event (p, downMods, false));
    }
    void drag (juce::Point<float> p) { live->mouseDrag (event (p, downMods, true)); }
    void release (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        live->mouseUp (event (p, mods, p != downAt));
    }
    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        press (p, mods);
        release (p, mods);
    }
    void wheel (juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        live->mouseWheelMove (event (p, {}, false), details);
    }

    // An Area registered by hand, as a painter would, above everything painted before it.
    Area put (int action, juce::Rectangle<float> bounds, int index = 0)
    {
        live->areas.push_back ({ action, bounds, index });
        return live->areas.back();
    }

    ShownMenu& lastMenu()
    {
        EXPECT_FALSE (menus.empty());
        return menus.back();
    }
};

// Cluster 1 of the fixtures: Ostinato -> FM Pluck -> Stereo Delay -> master, 100 apart from the origin.
struct ChainMap : LiveRig
{
    int ostinato = 0, pluck = 0, delay = 0;

    ChainMap()
    {
        ostinato = add (15, 1, 0.0f, 0.0f);
        pluck = add (2, 1, 100.0f, 0.0f);
        delay = add (10, 1, 200.0f, 0.0f);
        map().connect (ostinato, pluck, portNotes, 0.8f);
        map().connect (pluck, delay, portAudio, 0.67f);
        map().connect (delay, 0, portAudio, 0.67f);
        studio().commit ({});
    }
};
}
