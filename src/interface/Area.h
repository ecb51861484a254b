#pragma once
#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace korvel
{
// What a click, key or menu result on the main view asks for. Codes 1, 21 to 27, 44, 46, 58 and
// 68 are free: no control registers them.
enum Action
{
    actionNone = 0,
    actionOpenSession = 2,
    actionSaveSession = 3,
    actionUndo = 4,
    actionRedo = 5,
    actionPlay = 6,
    actionRecord = 7,
    actionTempo = 8,
    actionKey = 9,
    actionAudioSettings = 10,
    actionAddNode = 11,
    actionNode = 12,              // index = node id
    actionLock = 13,
    actionMute = 14,
    actionSolo = 15,
    actionConnect = 16,
    actionRemoveNode = 17,
    actionPluginEditor = 18,
    actionPluginParameter = 19,
    actionNodeOctave = 20,
    actionVolume = 28,
    actionDensity = 29,
    actionMotion = 30,
    actionSpace = 31,
    actionMasterTone = 32,
    actionMasterWidth = 33,
    actionGlobalOctave = 34,
    actionOutputMode = 35,
    actionStageSwitch = 36,
    actionStageVoice = 37,        // index = node id
    actionStagePanel = 38,
    actionDialogColour = 39,
    actionSurprise = 40,
    actionSurpriseSettings = 41,
    actionAutonomy = 42,
    actionPortDrag = 43,          // index = node id
    actionRandomizeNode = 45,
    actionSnapshot = 47,          // index = slot 0..3
    actionClusterHeader = 48,
    actionClusterInspector = 49,
    actionClusterTag = 50,        // index = cluster id
    actionFitAll = 51,
    actionZoomIn = 52,
    actionZoomOut = 53,
    actionFitCluster = 54,
    actionMap = 55,
    actionMaster = 56,
    actionInspectorTab = 57,      // index = tab
    actionRemoveCable = 59,       // index = link position
    actionCableAmount = 60,       // index = link position
    actionBaseValue = 61,         // index = inspector row
    actionNewOutput = 62,
    actionCableFilter = 63,       // index = tab
    actionActivation = 64,
    actionReflow = 65,
    actionPortChoice = 66,        // index = target node id
    actionCentreNode = 67,        // index = node id
    actionMinimap = 69,
    actionSampleBrowser = 70,
    actionRandomSample = 71,
    actionOmniBrowser = 72,
    actionAnotherPreset = 73,
    actionGenerateDialog = 74,
    actionClearMap = 75,
    actionDialogMood = 76,
    actionDialogLibrary = 77,
    actionDialogGroup = 78,       // index = group
    actionDialogCategorySet = 79, // index = mask
    actionDialogRhythm = 80,      // index = 0 or 1
    actionDialogAmbience = 81,
    actionDialogComplexity = 82,
    actionNotePreset = 83,
    actionMono = 84,
    actionDialogCountSlider = 85,
    actionDialogAmountSlider = 86,
    actionDialogCount = 87,       // index = count
    actionDialogAmount = 88,      // index = percent
    actionDialogScope = 89,       // index = scope
    actionSoundPanel = 90,
    actionAudition = 91,
    actionMeasure = 92,
    actionAdaptive = 93,
    actionRoom = 94,
    actionDialogue = 95,
    actionBassLock = 96,
    actionKeepRecent = 97,
    actionView2d = 98,
    actionView3d = 99,
    action3dBackground = 100,
    action3dNode = 101,           // index = node id
    action3dFocus = 102,
    action3dFit = 103,
    actionLayout = 104,           // index = 0 graph, 1 listener
    actionVisuals = 105,
    actionStoreMix = 106,         // index = 0 (A) or 1 (B)
    actionMorphMix = 107,         // index = 0 or 1
    actionMorphLength = 108,      // index = bars
    actionHistoryParameter = 109, // index = port
    actionHoldModulator = 110,    // index = node id
    actionNextVoice = 111,        // index = -1 or 1
    actionNewMap = 112,
    actionRandomizeClusters = 113,
    actionRandomizeSelected = 114,
    actionAddCluster = 115,
    actionApplySurprise = 116,
    actionCloseDialog = 117,
    actionCancelGeneration = 118,
    actionRebuildAll = 119,
    actionClusterPage = 120,      // index = page
    actionCount = 121
};

// True for a code that no control registers.
bool isFreeAction (int action);

struct LiveMap;

// The cable a cable row's Area stands for, so that a click acts on the cable the user saw even
// when the links moved between the paint and the click. Port -1: the Area names no cable.
struct CableRef
{
    int from = 0;
    int to = 0;
    int port = -1;
};

// A clickable region registered while painting, in the view's logical units.
struct Area
{
    int action = actionNone;
    juce::Rectangle<float> bounds;
    int index = 0; // node id, cluster id, slot, value, list position or page; 0 when unused
    CableRef cable;

    Area() = default;
    Area (int areaAction, juce::Rectangle<float> areaBounds, int areaIndex = 0, CableRef areaCable = {})
        : action (areaAction), bounds (areaBounds), index (areaIndex), cable (areaCable)
    {
    }
};

// The position in the map's links of the cable an Area stands for: its index while that is still
// the same cable, else wherever the cable is now, -1 when it is gone. An Area that names no cable
// gives its index when that is a valid position, else -1.
int cablePosition (const LiveMap& map, const Area& area);

// Left and top edges inside, right and bottom edges outside.
inline bool areaContains (juce::Rectangle<float> r, juce::Point<float> p)
{
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

// The topmost (last registered) Area holding the point, or {0, empty, 0}.
Area areaAt (const std::vector<Area>& areas, juce::Point<float> p);
}
