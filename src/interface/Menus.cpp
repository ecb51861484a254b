// The popup menus of the main view's controls: built for an Area, shown asynchronously, and
// applied by the result handler when the view still exists.
#include "interface/Live.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "map/Placement.h"
#include "map/PortMenu.h"

namespace korvel
{
namespace
{
constexpr int parameterGroup = 28; // parameters per submenu of the plug-in parameter menu

// Groups the actions whose item ids index MenuTarget's targets and ports. openMenu uses it to
// refuse such a menu when every item in it is greyed out.
bool isConnectionMenu (int action)
{
    return action == actionConnect || action == actionNewOutput || action == actionPortChoice;
}

// True when the menu or one of its submenus holds an item that can be chosen.
bool hasEnabledItem (const juce::PopupMenu& menu)
{
    // The true argument makes the iterator descend into submenus, so an enabled port two levels
    // down counts.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Id 0 is the result of a dismissed menu, so an item carrying it can never be told apart
        // as a choice. A submenu's parent entry is passed over because its own items are visited
        // separately.
        if (item.isEnabled && item.itemID != 0 && item.subMenu == nullptr)
            return true;
    }
    return false;
}

// Item ids and the two vectors of the target grow together: the item with id n is described by
// targets[n - 1] and ports[n - 1], which is how menuChosen resolves it. Nothing may be pushed to
// one vector without the other, or every later id would point at the wrong connection.
void addConnectionItems (juce::PopupMenu& menu, MenuTarget& target, const LiveMap& map, const Studio& studio,
                         const Node& source)
{
    PortMenuBuilder builder { map, target.targets, target.ports };
    // The master entry has to be pushed before the builder adds ports, because its id is fixed at
    // 1 and must match index 0. When the link exists already the item is only disabled; its entry
    // stays, so the numbering is the same.
    if (isSoundKind (source.p.kind))
    {
        target.targets.push_back (0);
        target.ports.push_back (portAudio);
        menu.addItem (1, "Master", map.findLink (source.p.id, 0, portAudio) < 0);
    }
    for (const int cluster : studio.clusterIds())
    {
        juce::PopupMenu clusterMenu;
        for (const auto& node : map.nodes)
        {
            if (node.p.group != cluster)
                continue;
            juce::PopupMenu ports;
            // A node for which the builder adds no item gets no submenu, and a cluster left
            // without node submenus is dropped in the same way further down.
            builder.buildPortMenu (ports, node.p.id, source);
            if (ports.getNumItems() > 0)
                clusterMenu.addSubMenu (displayName (node) + "  #" + juce::String (node.p.id), ports);
        }
        if (clusterMenu.getNumItems() > 0)
            menu.addSubMenu (clusterName (cluster), clusterMenu);
    }
}

// Id 1 switches the modulation off and the parameter at plug-in index i gets id i + 2, which
// menuChosen turns back with i - 2. The id uses the index in the plug-in's full list, so
// parameters skipped here leave gaps and do not shift the others.
void addParameterItems (juce::PopupMenu& menu, const Node& node)
{
    menu.addItem (1, "Disable LFO", true, node.p.param < 0);
    if (node.sound == nullptr || node.sound->plugin == nullptr)
        return;
    const auto& parameters = node.sound->plugin->getParameters();
    juce::PopupMenu group;
    int inGroup = 0, groups = 0, shown = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        const juce::String name = parameter->getName (64);
        // Continuous modulation needs an automatable parameter with a range of values, so discrete
        // ones are left out, as are those without a name to show.
        if (! parameter->isAutomatable() || parameter->isDiscrete() || name.isEmpty())
            continue;
        group.addItem (i + 2, name, true, node.p.param == i);
        ++shown;
        if (++inGroup == parameterGroup)
        {
            // The label counts listed parameters, not plug-in indices: the second full group,
            // reached at shown = 56, reads 29 to 56.
            menu.addSubMenu (juce::String (shown - parameterGroup + 1) + juce::String::fromUTF8 (" \xe2\x80\x93 ")
                                 + juce::String (shown),
                             group);
            group = {};
            inGroup = 0;
            ++groups;
        }
    }
    // Nothing is left over when no parameter qualified or when their number is an exact multiple
    // of the group size.
    if (inGroup == 0)
        return;
    // The remainder becomes a submenu only beside full groups. With 30 listed parameters the last
    // 2 go under "More parameters"; with 20 there is no full group and they are laid out directly
    // in the menu.
    if (groups > 0)
        menu.addSubMenu ("More parameters", group);
    else
    {
        menu.addSeparator();
        for (juce::PopupMenu::MenuItemIterator it (group); it.next();)
            menu.addItem (it.getItem());
    }
}

// Each kind of command has its own id range: plain commands 1 to 6, link from 100, merge from
// 20100 and move from 40100, with the other cluster's number added to the base. For cluster 3 that
// gives 103, 20103 and 40103. The ranges stay apart only while cluster numbers are below 20000.
void addClusterItems (juce::PopupMenu& menu, const Studio& studio, int cluster)
{
    menu.addItem (1, "Add Omnisphere cluster");
    menu.addItem (6, "Randomize this cluster");
    menu.addItem (2, "Fit " + clusterName (cluster));
    menu.addItem (3, "Sleep cluster");
    menu.addItem (4, "Wake cluster");
    juce::PopupMenu linkTo, mergeWith, moveTo;
    // The bare base stands for argument 0, which asks for a new cluster instead of an existing
    // one.
    moveTo.addItem (40100, "Move to new cluster");
    for (const int other : studio.clusterIds())
    {
        if (other == cluster)
            continue;
        linkTo.addItem (other + 100, clusterName (other));
        mergeWith.addItem (other + 20100, clusterName (other));
        moveTo.addItem (other + 40100, clusterName (other));
    }
    menu.addSubMenu ("Link to", linkTo);
    menu.addSubMenu ("Merge with", mergeWith);
    menu.addSubMenu ("Move node to", moveTo);
    menu.addSeparator();
    menu.addItem (5, "Remove cluster");
}

const juce::StringArray octaveTexts { "-2 octaves", "-1 octave", "Original", "+1 octave", "+2 octaves" };
const juce::StringArray globalOctaveTexts { "-2 octaves", "-1 octave", "Original pitch", "+1 octave", "+2 octaves" };
}

// Ids start at 1 because 0 means the menu was dismissed. An index outside the texts ticks nothing.
void fillMenuItems (juce::PopupMenu& menu, const juce::StringArray& texts, int index)
{
    for (int i = 0; i < texts.size(); ++i)
        menu.addItem (i + 1, texts[i], true, i == index);
}

// Fills the menu and the target side by side; the ids chosen here are a contract with menuChosen,
// which reverses the same arithmetic. A change to an id formula in one has to be made in the
// other.
juce::PopupMenu Live::buildMenu (const Area& area, MenuTarget& target)
{
    const Node* node = map->findNode (studio.selectedId);
    // The reset empties targets and ports, so that connection items number from 1 even if the
    // caller passes a used target.
    target = {};
    target.action = area.action;
    // The id is kept rather than the pointer, because the node may be gone by the time a choice
    // arrives; menuChosen searches for it again.
    target.node = node != nullptr ? node->p.id : 0;
    juce::PopupMenu menu;
    const auto& palette = map->palette;

    switch (area.action)
    {
        case actionTempo:
            // The id is the tempo itself. A tempo between the steps, such as 92, leaves the menu
            // without a tick.
            for (int n = 50; n <= 150; n += 5)
                menu.addItem (n, juce::String (n) + " BPM", true, n == map->bpm);
            break;
        case actionKey:
            for (int r = 0; r < 12; ++r)
            {
                juce::PopupMenu modes;
                // Root and mode are packed into one id from 1 to 48. Root 2 with mode 3 gives 3 +
                // 8 + 1 = 12, and menuChosen unpacks it as 11 / 4 = 2 and 11 % 4 = 3.
                for (int m = 0; m < 4; ++m)
                    modes.addItem (m + 4 * r + 1, pitchClassNames[r] + " " + scaleModeNames[m], true,
                                   r == map->root && m == map->mode);
                menu.addSubMenu (pitchClassNames[r], modes, true, nullptr, r == map->root);
            }
            break;
        case actionAddNode:
        {
            menu.addItem (103, "Omnisphere instrument...");
            menu.addSeparator();
            // Kinds take id kind + 1 across all the submenus, so the category has no part in
            // decoding the choice.
            for (const int category : { 0, 1, 3, 4 })
            {
                juce::PopupMenu kinds;
                for (int kind = 0; kind < kindCount; ++kind)
                    if (nodeCategory (kind) == category && kind != kindVst3Effect)
                        kinds.addItem (kind + 1, kindNames[kind] + "  /  " + roleNames[kind]);
                menu.addSubMenu (categoryNames[category], kinds);
            }
            break;
        }
        case actionConnect:
        case actionNewOutput:
            if (node != nullptr)
                addConnectionItems (menu, target, *map, studio, *node);
            break;
        case actionPortChoice:
        {
            // Here the source is the node where the press began, not the selected one, and
            // area.index is the destination. The node set above must be replaced, since menuChosen
            // connects from target.node.
            target.node = pressedArea.index;
            const Node* source = map->findNode (pressedArea.index);
            if (source != nullptr)
                PortMenuBuilder { *map, target.targets, target.ports }.buildPortMenu (menu, area.index, *source);
            break;
        }
        case actionPluginParameter:
            if (node != nullptr)
                addParameterItems (menu, *node);
            break;
        case actionNodeOctave:
            // Octaves -2 to 2 become positions 0 to 4 for the tick and ids 1 to 5 for the choice,
            // hence the + 2 here and the - 3 in menuChosen.
            if (node != nullptr)
                fillMenuItems (menu, octaveTexts, node->p.octave + 2);
            break;
        case actionGlobalOctave: fillMenuItems (menu, globalOctaveTexts, map->globalOctave + 2); break;
        case actionOutputMode:
        {
            const double rate = engine->sampleRate.load();
            menu.addItem (1, "Stereo", true, ! map->binaural);
            // Binaural output can be picked only at engine rates from 22050 to 192000 Hz; outside
            // them the item shows greyed out, still ticked if the mode is on.
            menu.addItem (2, "Binaural  /  Headphones", rate >= 22050.0 && rate <= 192000.0, map->binaural);
            menu.addSeparator();
            menu.addItem (3, "Map unlocked voices to constellation", ! map->nodes.empty());
            break;
        }
        case actionSurpriseSettings:
            menu.addItem (1, "Generate & randomize...");
            menu.addItem (2, "Randomize selected cluster", node != nullptr);
            menu.addSeparator();
            // Amounts serve as their own ids. The smallest is 10, which keeps them clear of
            // commands 1 and 2, and the scopes start at 200, above the largest amount.
            for (const int n : { 10, 25, 50, 75, 100 })
                menu.addItem (n, "Surprise me   /   " + juce::String (n) + "%", true, n == palette.amount);
            menu.addSeparator();
            for (int s = 0; s < scopeNames.size(); ++s)
                menu.addItem (200 + s, scopeNames[s], true, s == palette.scope);
            break;
        case actionAutonomy: fillMenuItems (menu, { "Manual", "Variations only", "Full autonomy" }, map->autonomy); break;
        case actionClusterHeader:
        case actionClusterInspector: addClusterItems (menu, studio, node != nullptr ? node->p.group : 0); break;
        case actionActivation:
            if (node != nullptr)
                fillMenuItems (menu, activityModeNames(), node->p.sleep);
            break;
        case actionDialogMood: fillMenuItems (menu, moodNames, dialogPalette.mood); break;
        case actionDialogLibrary:
        {
            const auto& libraries = studio.omni.libraries;
            // A bank that is not in the list gives -1, which ticks "All libraries". Library n has
            // id n + 2 because that entry holds id 1.
            const int chosen = libraries.indexOf (dialogPalette.bank);
            menu.addItem (1, "All libraries", true, chosen < 0);
            for (int i = 0; i < libraries.size(); ++i)
                menu.addItem (i + 2, libraries[i], true, i == chosen);
            break;
        }
        default: break;
    }
    return menu;
}

void Live::openMenu (Area area)
{
    MenuTarget target;
    const auto menu = buildMenu (area, target);
    // A connection menu offering nothing that can be chosen is not shown.
    if (isConnectionMenu (area.action) && ! hasEnabledItem (menu))
    {
        studio.status = "Incompatible connection";
        repaint();
        return;
    }
    // Menus that depend on a selected node come back empty when there is none, and then nothing
    // opens.
    if (menu.getNumItems() == 0)
        return;
    // The target is captured by copy because this function has returned, and its local is gone,
    // before the user chooses.
    showPopup (menu, area.bounds, 192, 29, [target] (Live& live, int chosen) { live.menuChosen (target, chosen); });
}

// Common route for asynchronous menus. The call returns at once; the result reaches `chosen`
// later, unless the menu was dismissed or the view no longer exists.
void Live::showPopup (const juce::PopupMenu& menu, juce::Rectangle<float> area, int minimumWidth, int itemHeight,
                      std::function<void (Live&, int)> chosen)
{
    menuOpen = true;
    // Areas are in unscaled view units, so they are multiplied by uiScale before the conversion to
    // screen coordinates.
    const auto onScreen = localAreaToGlobal ((area * uiScale).toNearestInt());
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea (onScreen)
                             .withMinimumWidth (minimumWidth)
                             .withStandardItemHeight (itemHeight);
    // A SafePointer turns null when its component is deleted, which lets the handler notice that
    // the view is gone. Capturing `this` would leave it dangling.
    juce::Component::SafePointer<juce::Component> view (this);
    auto done = [view, chosen] (int result)
    {
        auto* live = liveFromSafePointer (view);
        if (live == nullptr)
            return;
        // The flag must be cleared before the choice is applied: Live::generate returns false
        // while menuOpen is set, so the generate items would do nothing.
        live->menuOpen = false;
        if (result != 0)
            chosen (*live, result);
        live->repaint();
    };
    // A showMenu function, when set, takes the place of the real popup and receives the same
    // options and handler. Otherwise a copy is shown, as showMenuAsync cannot be called on the
    // const reference.
    if (showMenu)
        showMenu (menu, options, done);
    else
        juce::PopupMenu (menu).showMenuAsync (options, done);
}

// Works in three stages: choices that need no node, then commands that do their own work, then
// plain settings that share one undo step and commit at the end. Where this method pushes an undo
// step, the id has been checked first, so a rejected choice leaves no empty step behind.
void Live::menuChosen (const MenuTarget& target, int i)
{
    const int action = target.action;
    auto& m = *map;
    switch (action)
    {
        case actionGlobalOctave:
            if (i < 1 || i > 5)
                return;
            studio.pushUndo();
            m.globalOctave = i - 3;
            studio.commit ("Global octave   /   " + juce::String (m.globalOctave));
            return;
        case actionOutputMode:
        {
            if (i < 1 || i > 3)
                return;
            // The undo step is taken before either branch writes to the map, so that it holds the
            // state to return to.
            studio.pushUndo();
            juce::String text;
            if (i == 3)
            {
                auto clusters = studio.clusterIds();
                studio.dropOutOfScope (clusters, 0);
                placeVoices (m, clusters);
                text = "Stage mapped   /   Top is front, bottom is behind";
            }
            else
            {
                m.binaural = i == 2;
                text = m.binaural ? "MIT KEMAR   /   Use headphones" : "Stereo output";
            }
            studio.commit (text);
            return;
        }
        case actionSurpriseSettings:
            // Ids 1 and 2 also lie within the amount range, so they have to be tested first or
            // they would set an amount of 1 or 2 percent.
            if (i == 1)
                perform ({ actionGenerateDialog, {}, 0 });
            else if (i == 2)
                generate (m.palette, generateSelected);
            else if ((i >= 1 && i <= 100) || (i >= 200 && i < 200 + scopeNames.size()))
            {
                studio.pushUndo();
                if (i < 200)
                    m.palette.amount = i;
                else
                    m.palette.scope = i - 200;
                studio.commit ("Surprise me / " + scopeNames[m.palette.scope] + " / " + juce::String (m.palette.amount)
                               + "%");
            }
            return;
        case actionDialogMood:
            // The dialog's palette is separate from the map's, so these choices take no undo step;
            // they only bring the match count up to date.
            if (i >= 1 && i <= moodNames.size())
                dialogPalette.setMood (i - 1);
            countPaletteMatches();
            return;
        case actionDialogLibrary:
            dialogPalette.bank = i >= 2 ? studio.omni.libraries[i - 2] : juce::String();
            countPaletteMatches();
            return;
        default: break;
    }

    // Everything else works on the node the menu was opened for, except tempo, key, adding a
    // node and autonomy.
    Node* p = map->findNode (target.node);
    // The four actions named here are the ones that may go on with a null p, and their code below
    // does not dereference it. An action that does use p must stay off this list.
    if (p == nullptr && action != actionTempo && action != actionKey && action != actionAddNode
        && action != actionAutonomy)
        return;

    switch (action)
    {
        case actionAddNode:
            if (i == 103)
                openOmniBrowser();
            else if (i >= 1 && i <= kindCount)
                studio.addNode (studio.newNode (i - 1), false, std::nullopt, 0);
            return;
        case actionConnect:
        case actionNewOutput:
        case actionPortChoice:
            // Ids are checked against the vector that was filled when the menu was built, then
            // shifted by one to index it.
            if (i >= 1 && i <= (int) target.targets.size())
                studio.connect (target.node, target.targets[(size_t) i - 1], target.ports[(size_t) i - 1]);
            return;
        case actionClusterHeader:
        case actionClusterInspector:
        {
            // Generating and fitting the view are not cluster commands, so they leave before the
            // id ranges are decoded.
            if (i == 1 || i == 6)
            {
                generate (m.palette, i == 1 ? generateAddCluster : generateSelected);
                return;
            }
            if (i == 2)
            {
                fitView (p->p.group);
                return;
            }
            int command = -1, argument = 0;
            // The ranges are tested from the highest base down, since 20103 is also at least 100
            // and would otherwise be read as a link. It gives clusterMerge with argument 3, while
            // 40100 gives clusterMove with argument 0.
            if (i >= 40100) { command = clusterMove; argument = i - 40100; }
            else if (i >= 20100) { command = clusterMerge; argument = i - 20100; }
            else if (i >= 100) { command = clusterLink; argument = i - 100; }
            else if (i == 3) command = clusterSleep;
            else if (i == 4) command = clusterWake;
            else if (i == 5) command = clusterRemove;
            // Ids from 7 to 99 match no command and end here.
            if (command < 0)
                return;
            studio.clusterAction (command, argument, false);
            fitView (0);
            return;
        }
        case actionTempo:
        case actionKey:
        case actionNodeOctave:
        case actionAutonomy:
        case actionActivation:
        case actionPluginParameter: break;
        default: return;
    }

    // A choice the menu never offered changes nothing.
    const bool offered = (action == actionTempo && i >= 50 && i <= 150) || (action == actionKey && i >= 1 && i <= 48)
                      || (action == actionNodeOctave && i >= 1 && i <= 5) || (action == actionAutonomy && i >= 1 && i <= 3)
                      || (action == actionActivation && i >= 1 && i <= 7) || (action == actionPluginParameter && i >= 1);
    if (! offered)
        return;
    const juce::AudioProcessorParameter* parameter = nullptr;
    // Id 1 skips the lookup and leaves the parameter null, which the case below takes as the order
    // to disable.
    if (action == actionPluginParameter && i >= 2)
    {
        // The plug-in may have changed while the menu was open: look the parameter up again.
        if (p->sound == nullptr || p->sound->plugin == nullptr
            || ! juce::isPositiveAndBelow (i - 2, p->sound->plugin->getParameters().size()))
            return;
        parameter = p->sound->plugin->getParameters()[i - 2];
    }
    studio.pushUndo();
    switch (action)
    {
        case actionTempo: m.bpm = i; break;
        case actionKey:
            m.root = (i - 1) / 4;
            m.mode = (i - 1) % 4;
            break;
        case actionNodeOctave: p->p.octave = i - 3; break;
        case actionAutonomy:
            m.autonomy = i - 1;
            // The new deadline lies 42 seconds after the engine's published time and replaces any
            // earlier one.
            studio.nextAutonomy = engine->publishedSeconds.load() + 42.0;
            break;
        case actionActivation:
        {
            p->p.sleep = i - 1;
            // An Omnisphere voice that is always on takes its rotating generators with it.
            if (p->isOmnisphere() && i == 1)
                for (auto& node : m.nodes)
                    if (node.p.group == p->p.group && isGenerator (node.p.kind) && node.p.sleep == activityVoiceRotation)
                        node.p.sleep = activityAlwaysOn;
            break;
        }
        case actionPluginParameter:
            // Id 1 stores -1, the value for which addParameterItems ticks "Disable LFO".
            p->p.param = i - 2;
            if (parameter == nullptr)
                p->p.depth = 0.0f;
            else
            {
                // The plug-in's present normalised value becomes the centre, so the modulation
                // swings around the current setting.
                p->p.centre = parameter->getValue();
                p->p.depth = 0.1f;
            }
            break;
        default: break;
    }
    studio.commit ("Settings updated");
}
}
