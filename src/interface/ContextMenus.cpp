// The right-click menus of the map, the master and the nodes, and the note-preset menu of a
// generator: one id space for all of them.
#include "interface/Live.h"
#include "interface/OmniBrowser.h"
#include "engine/NotePresets.h"
#include "engine/Sound.h"

namespace korvel
{
// Position matters here, not text: "Drums" stands at both 4 and 21. Entries 10, 11, 12 and 35 line
// up with the kinds that addInsertItems offers as delay, reverb, tape drive and filter.
const juce::StringArray roleNames {
    "Pad", "Bass", "Pluck", "Bell", "Drums", "Atmosphere", "Microbeat", "Pulse", "Sample", "Instrument",
    "Delay", "Reverb", "Saturation", "Effect", "Chords", "Sequence", "Pulse distribution", "Scale steps",
    "Melody", "Reply", "Pedal", "Drums", "Broken chords", "Skip notes", "Gate", "Scale shift", "Ratchet",
    "Cluster relay", "Thin notes", "Mirror pitches", "Periodic", "Smooth noise", "Amplitude", "Global intensity",
    "Comparator", "Filter"
};

namespace
{
// Item ids of the context menus.
enum ContextItem
{
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
    itemOmnisphereCluster = 1,
    itemGenerate = 2,
    itemFitMap = 3,
    itemReflow = 4,
    itemOpenEditor = 5,
    itemBrowsePatches = 6,
    itemRandomPreset = 7,
    itemEditGenerator = 8,
    itemSolo = 9,
    itemMute = 10,
    itemLock = 11,
    itemRemove = 12,
    itemConnect = 13,
    itemClusterActions = 14,
    itemFitCluster = 15,
    itemRandomize = 16,
    itemAudioSettings = 17,
    itemOmnisphereInstrument = 18,
    // From here on an id is a base plus an offset, and contextMenuChosen subtracts the base again:
    // 135 is kind 35. The bases lie 100 apart, so a block of 100 or more entries would run into
    // the next one.
    itemKind = 100,          // + kind
    // The three preset blocks carry the same preset with different results: for preset 5, id 205
    // changes the clicked node, 305 adds a generator and 405 starts a cluster.
    itemPreset = 200,        // + preset: apply to the node
    itemPresetGenerator = 300,
    itemPresetCluster = 400,
    itemGroupCluster = 500   // + category group
};

// The preset table must keep its groups in consecutive runs of this length, because notePresetMenu
// cuts it by position and not by group name.
constexpr int presetsPerGroup = 6;
constexpr int rhythmGroups = 9; // category groups from 9 on (Percussion, Drums, Arps) always get rhythm
}

// Builds one submenu per run of presets, titled by the run's first entry. With idBase 400, preset
// 7 lands in the second submenu as id 407. A tickedPreset of -1 ticks nothing.
juce::PopupMenu notePresetMenu (int idBase, int tickedPreset)
{
    juce::PopupMenu menu;
    for (int first = 0; first < notePresetCount; first += presetsPerGroup)
    {
        juce::PopupMenu group;
        // The second bound lets the last submenu be shorter than the others.
        for (int p = first; p < first + presetsPerGroup && p < notePresetCount; ++p)
            group.addItem (idBase + p, notePresets[p].name, true, p == tickedPreset);
        menu.addSubMenu (notePresets[first].group, group);
    }
    return menu;
}

// Lists the kinds of one category under the itemKind block; the callers pass 0 for generators, 1
// for note FX and 4 for modulators. The sampler and the VST3 kinds are held back even when their
// category matches.
juce::PopupMenu kindMenu (int category)
{
    juce::PopupMenu menu;
    for (int kind = 0; kind < kindCount; ++kind)
        if (nodeCategory (kind) == category && kind != kindSampler && kind != kindVst3Instrument && kind != kindVst3Effect)
            menu.addItem (itemKind + kind, kindNames[kind]);
    return menu;
}

// These are ordinary itemKind ids with friendlier labels, so the kind branch of contextMenuChosen
// handles them without cases of their own. The numbers must follow the kind numbering.
void addInsertItems (juce::PopupMenu& menu)
{
    menu.addItem (itemKind + 35, "Insert low-pass filter");
    menu.addItem (itemKind + 11, "Insert reverb");
    menu.addItem (itemKind + 10, "Insert stereo delay");
    menu.addItem (itemKind + 12, "Insert tape drive");
}

// Works out the map position the menu refers to, then shows the menu and passes the choice on to
// contextMenuChosen.
void Live::context (juce::Rectangle<float> rect, int nodeId, bool presetsOnly)
{
    juce::Point<float> point;
    if (view3d && nodeId > 0)
    {
        // For a node in the 3D view the position comes from the map itself, not from the screen
        // rectangle; a node that is gone falls back to the map's mx, my.
        const Node* node = map->findNode (nodeId);
        point = node != nullptr ? juce::Point<float> (node->p.x, node->p.y) : juce::Point<float> (map->mx, map->my);
    }
    else
        point = (rect.getCentre() - mapRect.getCentre()) / zoom + viewCentre;

    const auto menu = buildContextMenu (nodeId, point, presetsOnly);
    // The callback keeps the id and not a Node pointer, since the node may be gone by the time an
    // item is chosen.
    showPopup (menu, rect, 222, 26, [nodeId, point, rect] (Live& live, int chosen)
    {
        live.contextMenuChosen (nodeId, point, rect, chosen);
    });
}

// Picks one of three menus: the master's for id -1, the one for adding things when no node is
// found, else the node's own. With presetsOnly a node gets just its preset list; without a node
// that flag has no effect.
juce::PopupMenu Live::buildContextMenu (int nodeId, juce::Point<float> point, bool presetsOnly)
{
    juce::PopupMenu menu;
    const Node* node = nodeId > 0 ? map->findNode (nodeId) : nullptr;

    if (presetsOnly && node != nullptr)
        return notePresetMenu (itemPreset, node->p.notePreset);

    // Tested before the null check below, because the master has no Node either and would get the
    // "Add here" menu.
    if (nodeId == -1)
    {
        menu.addSectionHeader ("Master");
        menu.addItem (itemAudioSettings, "Audio settings...");
        menu.addItem (itemGenerate, "Generate & randomize...");
        menu.addItem (itemReflow, "Reflow map   /   R");
        menu.addItem (itemFitMap, "Fit map");
        return menu;
    }

    if (node == nullptr)
    {
        menu.addSectionHeader ("Add here");
        menu.addItem (itemOmnisphereCluster, "New Omnisphere cluster");
        juce::PopupMenu groups;
        for (int g = 0; g < categoryGroupNames.size(); ++g)
            groups.addItem (itemGroupCluster + g, categoryGroupNames[g]);
        menu.addSubMenu ("Cluster by instrument", groups);
        menu.addSubMenu ("Cluster by note preset", notePresetMenu (itemPresetCluster, -1));
        menu.addSeparator();
        menu.addItem (itemOmnisphereInstrument, "Omnisphere instrument...");
        menu.addSubMenu ("Note generator", kindMenu (0));
        menu.addSubMenu ("Generator from preset", notePresetMenu (itemPresetGenerator, -1));
        menu.addSubMenu ("Note FX", kindMenu (1));
        menu.addSubMenu ("Modulator", kindMenu (4));

        // Where an insert would go: after the nearest sound node.
        const Node* after = map->findNode (nearestNode (point, true));
        // Only a preview: contextMenuChosen searches for the nearest node again when the item is
        // chosen.
        menu.addSectionHeader (after != nullptr ? "After " + clusterName (after->p.group) + " / " + displayName (*after)
                                                : juce::String ("Audio FX"));
        addInsertItems (menu);
        menu.addSeparator();
        menu.addItem (itemGenerate, "Generate & randomize...");
        menu.addItem (itemReflow, "Reflow map   /   R");
        menu.addItem (itemFitMap, "Fit map");
        return menu;
    }

    const auto& p = node->p;
    // A lock greys out or hides the items that would change the node's sound, presets or
    // parameters or remove it. Lock itself stays enabled so that it can be released.
    const bool locked = p.locked;
    const int kind = p.kind;
    menu.addSectionHeader (clusterName (p.group) + " / " + displayName (*node));
    if (node->isOmnisphere())
    {
        menu.addItem (itemOpenEditor, "Open Omnisphere");
        menu.addItem (itemBrowsePatches, "Browse patches...", ! locked);
        menu.addItem (itemRandomPreset, "Random preset / " + node->category, ! locked);
    }
    else if (node->sound != nullptr && node->sound->plugin != nullptr)
        menu.addItem (itemOpenEditor, "Open editor");
    if (isNoteKind (kind))
        menu.addItem (itemOmnisphereInstrument, "Add Omnisphere instrument...");
    if (isGenerator (kind))
        menu.addSubMenu ("Note presets", notePresetMenu (itemPreset, p.notePreset), ! locked);
    // Shown only when a generator is found upstream; the handler repeats the search instead of
    // keeping this id.
    if (const Node* generator = map->findNode (studio.upstreamGenerator (p.id)))
        menu.addItem (itemEditGenerator, "Edit generator / " + displayName (*generator));
    if (isSoundKind (kind) && ! locked)
    {
        menu.addSeparator();
        addInsertItems (menu);
    }
    if (! locked && (isNoteKind (kind) || (isInstrument (kind) && kind != kindFilteredNoise)))
        menu.addSubMenu ("Insert note FX", kindMenu (1));
    menu.addSubMenu ("Add modulation", kindMenu (4));
    menu.addItem (itemConnect, "Connect output...");
    menu.addSeparator();
    if (isInstrument (kind))
        menu.addItem (itemSolo, "Solo", true, p.solo);
    if (! node->isOmnisphere())
        menu.addItem (itemRandomize, "Randomize parameters", ! locked);
    menu.addItem (itemMute, "Mute", true, p.mute);
    menu.addItem (itemLock, "Lock", true, locked);
    menu.addItem (itemFitCluster, "Fit cluster");
    menu.addItem (itemClusterActions, "Cluster actions...");
    menu.addItem (itemRemove, "Remove node", ! locked);
    return menu;
}

// Decodes the chosen id by its block, each branch returning once it has handled it; ids outside
// the blocks reach the switch. If the clicked node has vanished meanwhile, nothing happens.
void Live::contextMenuChosen (int nodeId, juce::Point<float> point, juce::Rectangle<float> rect, int item)
{
    if (nodeId >= 1)
    {
        if (map->findNode (nodeId) == nullptr)
            return;
        // Several items below pass no node id on, so the clicked node must become the selected one
        // first.
        selectNode (nodeId);
    }
    // Null for the master and for empty map; the branches below then use the clicked point instead
    // of the node.
    const Node* node = nodeId >= 1 ? map->findNode (nodeId) : nullptr;

    // A new cluster here, from the map's palette with a one-off choice of sounds.
    if (item == itemOmnisphereCluster || (item >= itemPresetCluster && item < itemGroupCluster + 12))
    {
        // A copy, so the one-off mask and rhythm leave the map's own palette alone.
        Palette palette = map->palette;
        // The higher block is tested first, since a group id also passes the preset comparison. Id
        // 509 gives group 9, mask 512 and forced rhythm; id 503 gives mask 8 and keeps the
        // palette's rhythm.
        if (item >= itemGroupCluster)
        {
            const int g = item - itemGroupCluster;
            palette.mask = 1 << g;
            palette.rhythm = g < rhythmGroups ? palette.rhythm : true;
        }
        else if (item >= itemPresetCluster)
        {
            // The outer range spans the whole gap up to the group block, so an id past the last
            // preset must stop here before it indexes the table.
            if (item >= itemPresetCluster + notePresetCount)
                return;
            const auto& preset = notePresets[item - itemPresetCluster];
            palette.mask = 1 << preset.categoryGroup;
            palette.rhythm = preset.sustainMode == 0;
        }
        generate (palette, generateAddCluster);
        if (job.busy)
        {
            job.forcedPosition = point;
            job.forcedPositionSet = true;
            // All three kinds of cluster item pass through here: id 405 gives preset 5, while the
            // plain cluster item gives -399, which becomes -1 for no forced preset.
            const int preset = item - itemPresetCluster;
            job.forcedNotePreset = juce::isPositiveAndBelow (preset, notePresetCount) ? preset : -1;
            // The one-off mask does not stay in the map.
            job.workingMap.palette = map->palette;
        }
        return;
    }

    if (item >= itemPresetGenerator && item < itemPresetGenerator + notePresetCount)
    {
        // The preset is applied before the node is added, so the generator enters the map already
        // set up.
        Node generator = studio.newNode (14);
        applyNotePreset (generator, item - itemPresetGenerator);
        studio.addNode (std::move (generator), false, point, nearestNode (point, false));
        return;
    }

    if (item >= itemPreset && item < itemPreset + notePresetCount)
    {
        Node* target = map->findNode (nodeId);
        // The menu's state may be out of date, so kind and lock are checked again before anything
        // is recorded for undo.
        if (target == nullptr || ! isGenerator (target->p.kind) || target->p.locked)
            return;
        const int preset = item - itemPreset;
        // The undo state is taken before the change, and the node is then looked up anew instead
        // of relying on the pointer from before that call.
        studio.pushUndo();
        target = map->findNode (nodeId);
        applyNotePreset (*target, preset);
        target->sound = std::make_shared<Sound>(); // the new set-up starts fresh
        selectNode (nodeId);
        studio.commit ("Note preset / " + juce::String (notePresets[preset].name));
        return;
    }

    if (item >= itemKind && item < itemKind + kindCount)
    {
        const int kind = item - itemKind;
        // On a node, the new one is anchored to it and the position is left unset; on empty map it
        // goes to the clicked point, anchored to the nearest node, with the search told whether
        // the kind is a sound kind.
        std::optional<juce::Point<float>> position;
        int anchor = nodeId;
        if (node == nullptr)
        {
            anchor = nearestNode (point, isSoundKind (kind));
            position = point;
        }
        studio.addNode (studio.newNode (kind), false, position, anchor);
        return;
    }

    switch (item)
    {
        case itemGenerate: perform ({ actionGenerateDialog, rect, 0 }); break;
        // 0 fits the whole map; the cluster items pass a node's group instead.
        case itemFitMap: fitView (0); break;
        case itemReflow: reflow(); break;
        case itemOpenEditor: openPluginEditor(); break;
        case itemBrowsePatches: openOmniBrowser(); break;
        case itemRandomPreset: anotherPatch(); break;
        case itemEditGenerator:
            // The selection moves to the generator first, so that the view then fits the
            // generator's cluster, which may not be the clicked node's.
            selectNode (studio.upstreamGenerator (nodeId));
            if (const Node* selected = studio.selectedNode())
                fitView (selected->p.group);
            break;
        case itemSolo: perform ({ actionSolo, rect, 0 }); break;
        case itemMute: perform ({ actionMute, rect, 0 }); break;
        case itemLock: perform ({ actionLock, rect, 0 }); break;
        case itemRemove: studio.removeNode (nodeId); break;
        case itemConnect: openMenu ({ actionConnect, rect, 0 }); break;
        case itemClusterActions: openMenu ({ actionClusterInspector, rect, 0 }); break;
        case itemFitCluster:
            if (node != nullptr)
                fitView (node->p.group);
            break;
        case itemRandomize: perform ({ actionRandomizeNode, rect, 0 }); break;
        case itemAudioSettings: openAudioSettings(); break;
        case itemOmnisphereInstrument:
        {
            // The clicked point lies on the node itself, so a free spot is sought; on empty map
            // the point is used as it is.
            const auto at = node != nullptr ? studio.freeSpot (108.0f, point) : point;
            const int anchor = node != nullptr ? nodeId : nearestNode (point, false);
            // Destroys the old window before the new one is built; the assignment alone would have
            // both alive for a moment.
            browserWindow.reset();
            browserWindow = std::make_unique<EditorWindow> ("Korvel   /   Add Omnisphere",
                                                            new OmniBrowser (studio, at, anchor), nullptr);
            break;
        }
        // Also takes 0, the menu closed without a choice; a clicked node has still been selected
        // by then.
        default: break;
    }
}
}
