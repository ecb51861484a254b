// The Action dispatcher: every click, key and menu command of the main view reaches the model here.
#include "interface/Live.h"
#include "engine/Scale.h"
#include "engine/Sound.h"

namespace korvel
{
namespace
{
// Callers admit only 0 and 1 before they ask, so everything but 0 can read as B.
const char* mixName (int index)
{
    return index == 0 ? "A" : "B";
}
}

// Runs in three stages: a busy job filters out all but its cancel, a missing selection filters out
// the actions that need a node, then the switch acts and the view repaints. The area is taken by
// value, so its index and bounds survive the cases that clear areas.
void Live::perform (Area area)
{
    // Looked up once for the whole call. A case that may replace nodes has to find its node again
    // by id instead of relying on this pointer.
    Node* selected = map->findNode (studio.selectedId);
    const int action = area.action;

    // While a generation job runs, everything except its cancel is dropped, so no action from here
    // edits the map under it.
    if (job.busy)
    {
        if (action == actionCancelGeneration)
        {
            job.cancel ("Cancelled / Live map unchanged");
            repaint();
        }
        return;
    }

    if (selected == nullptr)
    {
        // The cases for these actions dereference selected without a test of their own, so a new
        // case that does the same must be listed here too. The two cluster actions open the
        // generate dialog instead of doing nothing.
        switch (action)
        {
            case actionClusterHeader:
            case actionFitCluster:
                browserWindow.reset();
                openGeneratePanel();
                return;
            case actionLock: case actionMute: case actionSolo: case actionRemoveNode: case actionPluginParameter:
            case actionNodeOctave: case actionRandomizeNode: case actionClusterInspector: case actionNewOutput:
            case actionActivation: case actionRandomSample:
                return;
            default: break;
        }
    }

    switch (action)
    {
        case actionOpenSession:
        case actionSaveSession: browse (action); break;
        case actionUndo:
        case actionRedo:
            // Marks and areas belong to the map before the step, so both are dropped and the view
            // is fitted again to the map that undo or redo brings back.
            changedClusters.clear();
            studio.undoRedo (action == actionRedo);
            areas.clear();
            fitView (0);
            break;
        case actionPlay: togglePlay(); break;
        // A toggle: it stops a running recording, else asks for a file. With no open audio device
        // there is nothing to record, so the audio settings come up instead of the chooser.
        case actionRecord:
            if (recording)
            {
                // Stopping comes before writeFailed is read, so a loss flagged while stopping
                // still reaches the status.
                engine->stopRecording();
                recording = false;
                // A recording that lost blocks is not reported as saved.
                studio.status = engine->writeFailed.load() ? juce::String::fromUTF8 ("Disk too slow \xc2\xb7 some WAV blocks were lost")
                                                           : "WAV saved / " + recordingFile.getFileName();
            }
            else if (deviceManager.getCurrentAudioDevice() != nullptr)
                browse (actionRecord);
            else
                openAudioSettings();
            break;
        case actionAudioSettings: openAudioSettings(); break;
        case actionNode: selectNode (area.index); break;
        case actionLock:
        case actionMute:
        case actionSolo:
        case actionRandomizeNode:
            // False means that nothing changed, so the repaint is skipped as well.
            if (! switchNode (*selected, action))
                return;
            break;
        case actionRemoveNode: studio.removeNode (selected->p.id); break;
        case actionPluginEditor: openPluginEditor(); break;
        case actionStageSwitch: stagePanelShown = ! stagePanelShown; break;
        case actionDialogColour:
        case actionDialogAmbience:
        case actionDialogComplexity:
        case actionDialogCountSlider:
        case actionDialogAmountSlider: setDialogSlider (area); break;
        case actionSurprise:
        case actionRebuildAll:
        {
            // Works on a copy: rebuilding everything needs amount 100 and scope 0 for this run
            // only, and the live map's palette must not pick them up.
            Palette palette = map->palette;
            if (action == actionRebuildAll)
            {
                palette.amount = 100;
                palette.scope = 0;
            }
            // With a node selected the existing map is randomized; without one a new map is made.
            // This holds for both actions.
            const bool started = generate (palette, selected != nullptr ? generateRandomize : generateNewMap);
            // The committed map keeps its own amount and scope.
            if (started && action == actionRebuildAll && job.busy)
                job.workingMap.palette = map->palette;
            break;
        }
        case actionFitAll: fitView (0); break;
        case actionZoomIn: zoomAt (mapRect.getCentre(), 1.26f); break;
        // The factor is 1 / 1.26, so one step out undoes one step in.
        case actionZoomOut: zoomAt (mapRect.getCentre(), 0.7936508f); break;
        // Selected cannot be null here, because the case without a selection was answered above
        // with the dialog.
        case actionFitCluster: fitView (selected->p.group); break;
        case actionInspectorTab:
            sideTab = area.index;
            inspectorScroll = 0.0f;
            break;
        case actionRemoveCable:
        {
            // The cable the user saw: its ends and port are checked again, the links may have moved.
            const int position = cablePosition (*map, area);
            // A negative position means that the cable no longer exists; then no undo point is
            // pushed and the map stays as it is.
            if (position >= 0)
            {
                // The undo point comes before the edit, so it holds the map with the cable still
                // in it; commit follows once the edit is complete. The other edits here keep the
                // same order.
                studio.pushUndo();
                map->links.erase (map->links.begin() + position);
                studio.commit ("Cable removed");
            }
            break;
        }
        // Choosing the active port again clears the filter: with 4 active, 4 gives -1 and 5 gives
        // 5.
        case actionCableFilter: portFilter = portFilter == area.index ? -1 : area.index; break;
        case actionReflow: reflow(); break;
        case actionCentreNode:
        {
            // Index 0 stands for no node: the selection stays and the view centres on the map's
            // own mx and my. Selecting first matters in 3D, where the cluster framed below is that
            // of the selected node.
            if (area.index != 0)
                selectNode (area.index);
            const Node* node = map->findNode (area.index);
            viewCentre = node != nullptr ? juce::Point<float> (node->p.x, node->p.y) : juce::Point<float> (map->mx, map->my);
            if (view3d)
                if (const Node* now = studio.selectedNode())
                    frame3d (now->p.group);
            break;
        }
        case actionSampleBrowser: openSampleBrowser(); break;
        case actionRandomSample: studio.replaceSample (*selected, false); break;
        case actionOmniBrowser: openOmniBrowser(); break;
        case actionAnotherPreset: anotherPatch(); break;
        case actionGenerateDialog:
            browserWindow.reset();
            openGeneratePanel();
            break;
        case actionClearMap: clearMap(); break;
        case actionDialogGroup:
            // Each of the indexes 0 to 11 flips one bit: index 3 turns mask 5 into 13, and a
            // second click turns it back to 5. The matches are counted again after every mask or
            // rhythm change.
            if (juce::isPositiveAndBelow (area.index, 12))
                dialogPalette.mask ^= 1 << area.index;
            countPaletteMatches();
            break;
        case actionDialogCategorySet:
            // Here the index is the whole mask, not a bit number. Sets 3 (bits 0 and 1) and 7
            // (bits 0 to 2) also switch rhythm off; other sets leave it alone.
            dialogPalette.mask = area.index;
            if (area.index == 3 || area.index == 7)
                dialogPalette.rhythm = false;
            countPaletteMatches();
            break;
        case actionDialogRhythm:
            dialogPalette.rhythm = area.index != 0;
            countPaletteMatches();
            break;
        case actionNotePreset:
            if (selected != nullptr && isGenerator (selected->p.kind))
                context (area.bounds, selected->p.id, true);
            break;
        case actionMono:
            // Locked nodes and nodes that are no generators are passed over before an undo point
            // is pushed, so an ignored click leaves no empty undo step.
            if (selected != nullptr && isGenerator (selected->p.kind) && ! selected->p.locked)
            {
                const bool wasMono = selected->p.mono;
                studio.pushUndo();
                selected->p.mono = ! wasMono;
                studio.commit (wasMono ? "Polyphonic" : "Monophonic");
            }
            break;
        case actionDialogCount: dialogPalette.count = area.index; break;
        case actionDialogAmount: dialogPalette.amount = area.index; break;
        case actionDialogScope: dialogPalette.scope = area.index; break;
        case actionSoundPanel:
            soundPanelOpen = ! soundPanelOpen;
            areas.clear();
            break;
        case actionAudition:
            studio.pushUndo();
            map->audition = ! map->audition;
            // Turning audition on gives a probe that failed earlier another chance.
            if (map->audition && studio.probe.unavailable && ! studio.probe.process.isRunning())
                studio.probe.unavailable = false;
            studio.commit ("Patch audition and measured trim updated");
            break;
        case actionMeasure: measureVoice(); break;
        case actionBassLock:
            studio.pushUndo();
            map->bassLock = ! map->bassLock;
            studio.commit (map->bassLock ? "Bass and drums protected   /   Low stereo narrowed" : "Bass lock off");
            break;
        case actionKeepRecent: captureRecent(); break;
        case actionView2d:
        case actionView3d:
            // Frames the scene only on the way from 2D to 3D; asking for 3D while already there
            // keeps the camera where the user left it.
            if (! view3d && action == actionView3d)
                frame3d (0);
            view3d = action == actionView3d;
            soundPanelOpen = false;
            areas.clear();
            break;
        case action3dBackground:
        case action3dNode: break; // the pointer handlers act on these
        case action3dFocus:
            if (selected != nullptr)
                frame3d (selected->p.group);
            break;
        case action3dFit:
            // The default camera discards all earlier camera settings before the whole scene is
            // framed.
            camera = Camera3d();
            frame3d (0);
            break;
        case actionLayout:
            listenerMode = area.index != 0;
            frame3d (0);
            break;
        case actionVisuals: showVisuals(); break;
        case actionStoreMix:
            if (area.index == 0 || area.index == 1)
            {
                // A running morph is stopped first, so the snapshot is not taken of a mix that is
                // still moving. No undo point is needed, because storing does not alter the map.
                studio.mix.stop();
                (area.index == 0 ? studio.mix.A : studio.mix.B).capture (*map);
                studio.status = "Stored mix " + juce::String (mixName (area.index)) + "   /   Current instruments";
            }
            break;
        case actionMorphMix:
            if (area.index == 0 || area.index == 1)
            {
                auto& mix = studio.mix;
                // A morph starts only towards a stored mix that matches the current map; otherwise
                // the user is asked to store one first.
                if ((area.index == 0 ? mix.A : mix.B).matches (*map))
                {
                    studio.pushUndo(); // stops a running morph first
                    // Captured after the earlier morph has stopped, so the new one departs from
                    // the values reached so far. The start beat is the engine's last published
                    // position.
                    mix.from.capture (*map);
                    mix.target = area.index;
                    mix.startBeat = engine->publishedBeats.load();
                    studio.status = "Morph to " + juce::String (mixName (area.index)) + "   /   " + juce::String (mix.bars)
                                  + " bars";
                }
                else
                    studio.status = "Store a mix for these instruments first";
            }
            break;
        case actionMorphLength:
            // A target of 0 or 1 means that a morph is under way, and its length stays fixed until
            // the target is negative again.
            if (studio.mix.target < 0)
                studio.mix.bars = area.index;
            break;
        case actionHistoryParameter: historyPort = area.index; break;
        case actionHoldModulator:
        {
            Node* node = map->findNode (area.index);
            if (node != nullptr && isModulator (node->p.kind) && ! node->p.locked)
            {
                const bool wasFrozen = node->p.frozen;
                // The output is read before the undo point and the switch to frozen, so the
                // modulator is held at the value it had at the click. A node without a Sound is
                // held at 0.
                const float held = node->sound != nullptr ? node->sound->voice.output.load() : 0.0f;
                studio.pushUndo();
                node->p.held = held;
                node->p.frozen = ! wasFrozen;
                studio.commit (wasFrozen ? "Modulator resumed" : "Modulator held   /   All outputs");
            }
            break;
        }
        case actionNextVoice: nextVoice (area.index); break;
        case actionNewMap: generate (dialogPalette, generateNewMap); break;
        case actionRandomizeClusters: generate (dialogPalette, generateRandomize); break;
        case actionRandomizeSelected: generate (dialogPalette, generateSelected); break;
        case actionAddCluster: generate (dialogPalette, generateAddCluster); break;
        case actionApplySurprise:
            // Only stores the dialog's palette in the map, as one undoable edit; no generation
            // starts here. The scope indexes scopeNames, so it must be a valid entry.
            studio.pushUndo();
            map->palette = dialogPalette;
            studio.commit ("Surprise me / " + scopeNames[dialogPalette.scope] + " / " + juce::String (dialogPalette.amount)
                           + "%");
            dialogOpen = false;
            areas.clear();
            break;
        case actionCloseDialog:
            dialogOpen = false;
            areas.clear();
            break;
        case actionClusterPage: clusterIndexPage = area.index; break;
        // An action without a case of its own is treated as a menu request, so a new action that
        // is no menu needs a case above.
        default: openMenu (area); break;
    }
    repaint();
}

// Applies one switch as one undo point and commits it under the node's name. False is returned
// only when a solo could not bring its instrument back.
bool Live::switchNode (Node& node, int action)
{
    const int id = node.p.id;
    Node* target = &node;
    // Only switching solo on needs the instance; switching it off goes straight to the edit.
    if (action == actionSolo && target->isOmnisphere() && ! target->p.solo)
    {
        // A parked instrument needs its instance back before it can be heard alone.
        if (! studio.unparkOmnisphere (*target))
            return false;
        // Unparking may leave the passed reference stale, so the node is found again by the id
        // saved at the top.
        target = map->findNode (id);
        if (target == nullptr)
            return false;
    }
    // Pushed after the early returns, so a refused solo leaves no undo point.
    studio.pushUndo();
    auto& p = target->p;
    switch (action)
    {
        case actionLock: p.locked = ! p.locked; break;
        case actionMute: p.mute = ! p.mute; break;
        case actionSolo: p.solo = ! p.solo; break;
        case actionRandomizeNode:
        {
            auto& random = studio.random;
            // The seed lies in 1 to 30000 and is never 0. A draw of 0.5 gives tone 0.485, activity
            // 0.54 and, for note kinds, chance 0.875. With a seeded generator the order of the
            // draws is part of the result, so reordering them changes what a seed produces.
            p.seed = random.nextInt (30000) + 1;
            p.tone = 0.55f * random.nextFloat() + 0.21f;
            p.activity = 0.6f * random.nextFloat() + 0.24f;
            if (isNoteKind (p.kind))
                p.chance = 0.25f * random.nextFloat() + 0.75f;
            if (isModulator (p.kind))
                p.period = random.nextFloat();
            break;
        }
        default: break;
    }
    studio.commit (displayName (*target) + " / updated");
    return true;
}

void Live::measureVoice()
{
    Node* voice = focusVoice();
    if (voice == nullptr || ! voice->isOmnisphere() || voice->sound == nullptr || voice->sound->plugin == nullptr
        || voice->p.locked)
        return;
    followOmniPatch();
    const int id = voice->p.id;
    // The measurement writes into a copy, so a failed one leaves the node in the map with its
    // previous settings.
    Node copy = *voice;
    if (! studio.measurePatch (copy, *map, true))
    {
        studio.status = "No measurable signal   /   Previous settings retained";
        return;
    }
    studio.pushUndo();
    // Found again by id after the undo point, then given only the reading and the probe colour;
    // the copy's other fields are not written back.
    voice = map->findNode (id);
    if (voice == nullptr)
        return;
    voice->p.setReading (copy.p.reading());
    voice->p.probeColour = copy.p.probeColour;
    studio.commit ("Measured   /   " + displayName (*voice) + "   /   " + noteName (copy.p.key));
}

// Walks the node list from the focused voice in steps of direction, wraps at both ends and selects
// the first instrument it meets.
void Live::nextVoice (int direction)
{
    const Node* voice = focusVoice();
    const int n = (int) map->nodes.size();
    if (voice == nullptr)
    {
        studio.status = "No instrument to select";
        return;
    }
    const int from = map->indexOf (voice->p.id);
    // Running up to n brings a walk in single steps back to its start, so a lone instrument
    // selects itself again.
    for (int i = 1; i <= n; ++i)
    {
        // The second remainder keeps the position in range when the first is negative. With 5
        // nodes, from 0 and direction -1, the first step gives 4, the last node.
        const int position = ((n + from + direction * i) % n + n) % n;
        const Node& candidate = map->nodes[(size_t) position];
        if (isInstrument (candidate.p.kind))
        {
            selectNode (candidate.p.id);
            return;
        }
    }
}
}
