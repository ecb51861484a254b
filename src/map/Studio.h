#pragma once
#include "engine/Engine.h"
#include "libraries/OmniLibrary.h"
#include "libraries/Probe.h"
#include "libraries/SampleLibrary.h"
#include "map/History.h"
#include "map/LiveMap.h"
#include "map/ProbeReading.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel
{
// Cluster commands of the area menus and the automatic changes.
enum ClusterAction
{
    clusterNew = 0, clusterLink = 1, clusterMerge = 2, clusterRemove = 3, clusterSleep = 4, clusterWake = 5,
    clusterMove = 9
};

// The display name of a cluster number: a constellation, numbered from 25 on; empty for 0 or below.
juce::String clusterName (int number);

// The model root: libraries, engine, the current map with its history, and the state around it.
// Every edit checks, pushes an undo point, changes `map` and commits. Message thread only.
struct Studio
{
    juce::AudioPluginFormatManager pluginFormats;
    juce::AudioFormatManager audioFormats;
    SampleLibrary samples; // provided by the sample library
    OmniLibrary omni;      // provided by the Omnisphere library
    std::shared_ptr<Sound> omniTemplate; // keeps one Omnisphere instance alive for the whole run
    Engine engine;
    LiveMap map;
    std::vector<LiveMap> undoStack, redoStack; // oldest first
    std::array<LiveMap, 4> storedMaps;         // a slot is empty while its map has no nodes
    MixMorph mix;
    juce::Random random;                       // every model decision draws from it
    std::vector<int> feedbackLinks;            // indexes into map.links closing a cycle
    int nextId = 0;                            // the last id handed out
    int selectedId = 0;
    juce::String status;
    double nextAutonomy = 42.0;                // engine seconds
    int rotationCounter = 0;
    double nextRotation = 12.0;                // engine seconds
    std::map<int, double> rotationSchedule;    // node id -> engine seconds
    std::vector<int> rotationClusters;
    // probe: added with the voice probe
    Probe probe;
    std::map<juce::String, ProbeReading> trimCache;

    Studio();
    ~Studio();
    Studio (const Studio&) = delete;
    Studio& operator= (const Studio&) = delete;

    // Edits and their protocol.
    void commit (const juce::String& text);
    Node newNode (int kind);
    void addNode (Node node, bool keepSelection, std::optional<juce::Point<float>> position, int anchorId);
    void removeNode (int id);
    void connect (int from, int to, int port = -1);
    void clearMap();
    bool hasCapacity (int extraNodes, int extraLinks);
    Node* selectedNode();
    bool isLocked (int id) const;
    bool canTakePatch (const Node& node) const;

    // Undo, redo and stored maps.
    void pushUndo();
    void undoRedo (bool redo);
    void snapshot (int slot, bool overwrite);

    // Clusters.
    std::vector<int> clusterIds() const;
    bool clusterLocked (int cluster) const;
    int findInCluster (int cluster, int category) const;
    int freeClusterNumber() const;
    int upstreamGenerator (int id) const;
    std::vector<int> eligibleClusters (int scope) const;
    void dropOutOfScope (std::vector<int>& clusters, int scope) const;
    void candidateClusters (std::vector<int>& clusters, int action) const;
    void dropClusterCables (int cluster);
    juce::Point<float> freeSpot (float spacing, juce::Point<float> centre) const;
    void clusterAction (int action, int target, bool automatic);

    // Starting scenes.
    void startScene (int scene, bool makerPluginsAllowed);
    int buildCluster (int recipe, juce::Point<float> centre, int cluster, bool makerEffect, bool lateEntry);
    void chainClusters (int fromCluster, int toCluster);

    // provided by the sample library
    bool loadRandomSample (Node& node, bool pad);
    // provided by the loading of plug-ins and audio files
    bool loadFile (Node& node, const juce::File& file, bool asPlugin);
    // provided by the Omnisphere patch choice
    bool setOmnispherePatch (Node& node, const PatchQuery& query, const OmniPatch* patch);
    void makeOmnisphereNode (Node& node, const PatchQuery& query, const OmniPatch& patch);
    // provided by the voice probe
    bool measurePatch (Node& node, LiveMap& owner, bool forced);
    // provided by the autonomy
    int rotationSlot (int cluster) const;
};

// The map position of cluster `index` (0-based) of `n` in a new map.
juce::Point<float> layoutSlot (int index, int n);
}
