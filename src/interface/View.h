#pragma once
#include "interface/Area.h"
#include "interface/InspectorRow.h"
#include "interface/NodesAndCables.h"
#include "interface/ModulationHistory.h"
#include "interface/ThumbnailSlot.h"
#include "interface/look/CachedLayer.h"
#include "map/Studio.h"
#include "visuals/Constellation.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace korvel
{
// A point in the 3-D view's camera space (z is the depth).
struct Point3d
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The orbit camera of the 3-D view.
struct Camera3d
{
    float targetX = 0.0f, targetY = 0.0f, targetZ = 0.0f;
    float yaw = 0.0f, pitch = 0.55f, distance = 2.16f;
};

// The first layer of the main view: the model and everything the painters need. It draws in
// logical units (pixels divided by the UI scale) and registers the Areas of every paint.
// Message thread only.
class View : public juce::Component
{
public:
    Studio studio;
    std::map<HistoryKey, HistoryTrace> nodeHistory;
    int historyTick = -1;                    // engine seconds x 5 of the newest history samples
    int historyPort = 16;                    // the Port whose history the sound panel shows
    bool soundPanelOpen = false;             // the SOUND & SPACE panel replaces the map
    bool view3d = false;                     // the 3-D view replaces the map
    bool listenerMode = false;               // the 3-D view shows the listener layout
    Constellation constellation;
    Camera3d camera;
    Camera3d cameraAtDragStart;
    float recentSeconds = 0.0f;              // held by the recent-master ring, at most 120
    std::array<float, 600> recentOverview {}; // the ring's peak overview, oldest first
    Engine* engine = &studio.engine;
    LiveMap* map = &studio.map;
    juce::Point<float> logicalSize { 1440.0f, 884.0f };
    float uiScale = 1.0f;
    float inspectorWidth = 0.0f;
    float bottomBarHeight = 0.0f;
    double engineTime = 0.0;                 // engine seconds noted by each paint
    bool recording = false;
    std::vector<int> changedClusters;        // highlighted after a generation run
    double highlightUntil = 0.0;             // high-resolution milliseconds
    juce::String deviceText;                 // device and disk message line
    juce::String hoverHint;                  // for the status bar (Live::hint of the Area under the pointer)
    juce::Point<float> hoverPoint { -1.0f, -1.0f };
    Area pressedArea;
    std::vector<Area> areas;                 // of the last paint, in registration order
    std::map<int, juce::Rectangle<float>> nodeRects; // node dots of the last paint; 0 = the master
    float zoom = 0.75f;                      // 0.035..3.8
    float inspectorScroll = 0.0f;
    float inspectorScrollMax = 0.0f;
    int sideTab = 0;                         // 0 Parameters, 1 Cables
    int portFilter = -1;                     // cable-type tab, -1 all
    int inspectorNodeId = 0;                 // whose side scroll it is
    juce::Point<float> viewCentre;           // map point at the centre of the map rectangle
    juce::Point<float> dragViewCentre, dragNodePoint;
    bool fitPending = true;                  // the next map paint fits the view to all nodes
    juce::Rectangle<float> mapRect;
    juce::Rectangle<float> minimapRect;
    juce::Rectangle<float> fitBounds;        // all nodes and the master, grown by 65
    std::vector<InspectorRow> inspectorRows;
    bool stagePanelShown = true;
    std::set<int> audioPath;
    std::unordered_map<int, float> nodeOutputs; // each node's published output, noted by each map paint
    CachedLayer backdrop;                    // the map's or the 3-D view's backdrop
    CachedLayer mapLayer;                    // the map's backdrop, hulls and cables
    struct NodeSprites
    {
        CachedLayer under, over; // a node's glyph below and above its level arc
    };
    std::unordered_map<int, NodeSprites> nodeSprites;
    std::unordered_map<int, CachedLayer> tagSprites;  // the clusters' name tags, by cluster
    ThumbnailSlot nodeTrace;                 // the inspector's node-trace thumbnail
    std::array<float, 56> levelTrace {};     // the selected node's output level, newest last
    int levelTraceNodeId = -1;
    // The panels' unchanging backgrounds, kept between paints.
    CachedLayer inspectorBackdrop, evolutionBackdrop;
    std::array<CachedLayer, 2> headerBackdrops;
    std::array<CachedLayer, 4> soundPanelBoxes;

    static constexpr float topBarHeight = 109.0f;

    View();
    ~View() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A labelled console button; registers its Area.
    void drawButton (juce::Graphics& g, juce::Rectangle<float> area, int action, const juce::String& label,
                     juce::Colour fill, juce::Colour textColour, bool withIcon, bool withChevron, int index);

    // Map view: fit, bounds and the instrument the sound panel works on.
    void fitView (int cluster);
    juce::Rectangle<float> mapBounds (int cluster) const;
    Node* focusVoice();

    // Map canvas.
    void paintMap (juce::Graphics& g);
    void paintBackdrop (juce::Graphics& g, juce::Point<float> master);
    void traceAudioPath (int focusId);
    void paintFooter (juce::Graphics& g);
    void paintCableTabs (juce::Graphics& g);
    void paintStagePanel (juce::Graphics& g);

    // Nodes and cables.
    void paintNode (juce::Graphics& g, const Node& node, int focusId);
    // A cable's look in this paint; false when it is not drawn (filtered out, or an end without a place).
    bool lookOfCable (const Link& link, int index, int focusId, CableLook& cable) const;
    void paintCable (juce::Graphics& g, const CableLook& cable);
    // The travelling pulse of a cable, while the engine plays.
    void paintPulse (juce::Graphics& g, const CableLook& cable);

    // Header bar.
    void paintHeader (juce::Graphics& g);
    void drawHeaderButton (juce::Graphics& g, float x, float width, int action, const juce::String& label, bool active);

    // 3-D view. Camera-space points for drawLine3d.
    void paint3d (juce::Graphics& g);
    // Its backdrop, stars and compass.
    void paintSky (juce::Graphics& g);
    void frame3d (int cluster);
    void drawLine3d (juce::Graphics& g, Point3d a, Point3d b, juce::Colour colour,
                     float thickness);

    // Node inspector and its rows.
    void paintInspector (juce::Graphics& g);
    void drawSlider (juce::Graphics& g, int action, juce::Rectangle<float> bounds, float value, juce::Colour colour,
                     int index);
    void paintNodeTrace (juce::Graphics& g, const Node& node, juce::Rectangle<float> bounds, int port);
    void buildInspectorRows (const Node& node);

    // Sound and space panel, with the modulation history.
    void paintSoundPanel (juce::Graphics& g);
    void sampleModulationHistory (const LiveMap& liveMap, double playSeconds);
    int dropStaleHistory (const std::map<int, const Node*>& nodesById);
    const HistoryTrace* findHistory (int source, int port, int node) const;

    // Evolution panel.
    void paintEvolution (juce::Graphics& g);
    void drawKnob (juce::Graphics& g, float cx, float cy, int action, const juce::String& label, float value,
                   juce::Colour colour);

    // The overlay of a running generation.
    void paintPreparing (juce::Graphics& g);
};

// The map point p on screen: (p - view centre) x zoom + centre of the map rectangle.
juce::Point<float> mapToScreen (const View& view, juce::Point<float> p);

// A world point of the 3-D view in the camera's space: x right, y up, z the depth from the eye.
Point3d toCameraSpace (const Camera3d& camera, float x, float y, float z);
// A camera-space point on screen: about the centre of `area`, focal length 0.97 x its height.
juce::Point<float> projectToScreen (Point3d p, juce::Rectangle<float> area);
// Cuts off the part of the segment nearer than `nearest`; false when nothing is left.
bool clipToDepth (Point3d& a, Point3d& b, float nearest);
}
