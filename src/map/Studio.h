#pragma once
#include "engine/Engine.h"
#include "libraries/OmniLibrary.h"
#include "libraries/Probe.h"
#include "libraries/SampleLibrary.h"
#include "map/History.h"
#include "map/document/LiveMap.h"
#include "map/document/ProbeReading.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <cstdint>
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
    SampleLibrary samples;                     // root and index folder from the platform folders
    OmniLibrary omni;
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
    uint64_t revision = 0;                     // advanced by every commit: views rebuild what they cached
    double nextAutonomy = 42.0;                // engine seconds
    int rotationCounter = 0;
    double nextRotation = 12.0;                // engine seconds
    std::map<int, double> rotationSchedule;    // node id -> engine seconds
    std::vector<int> rotationClusters;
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

    // Session files
    std::unique_ptr<juce::XmlElement> createSessionXml() const;
    bool saveSession (const juce::File& file);
    // All or nothing: a refused file leaves the map, the history and the selection as they were.
    bool loadSession (const juce::File& file);

    // Starting scenes.
    void startScene (int scene, bool makerPluginsAllowed);
    int buildCluster (int recipe, juce::Point<float> centre, int cluster, bool makerEffect, bool lateEntry);
    void chainClusters (int fromCluster, int toCluster);

    // Loading plug-ins and audio files
    // Loads a VST3 plug-in (only from inside the VST3 folders) or an audio file into a node that no
    // map copy holds yet; false with the reason in `status`, the previous sample kept.
    bool loadFile (Node& node, const juce::File& file, bool asPlugin);
    // A new VST3 Effect or Sampler node for the file, added next to `nearId` (0: the selection).
    bool addFile (const juce::File& file, int nearId);
    // Makes `node` a sampler that plays `sampler`'s Sound with its filter and sampler settings.
    void convertToSampler (Node& node, const Node& sampler);
    // A random library sample under the node's filter, or by the automatic rules; the node changes in place.
    bool loadRandomSample (Node& node, bool pad);
    // Replaces the map node's sample as one undoable edit.
    bool replaceSample (const Node& node, bool keepSelection);

    // Omnisphere patches and instance rotation
    // The node plays the patch (null: a random one matching the query) through a fresh,
    // confirmed instance; no undo point, measuring or commit. False leaves the node as it was.
    bool setOmnispherePatch (Node& node, const PatchQuery& query, const OmniPatch* patch);
    // The node becomes a parked Omnisphere node of the patch; nothing is loaded.
    void makeOmnisphereNode (Node& node, const PatchQuery& query, const OmniPatch& patch);
    // Replaces the patch of node targetId, or adds a new node (targetId 0) in sourceId's cluster.
    bool loadPatch (int targetId, const PatchQuery& query, const OmniPatch* patch, bool keepSelection,
                    std::optional<juce::Point<float>> position, int sourceId);
    // Another patch of the node's category, weighted by the palette's colour.
    bool anotherPatch (int id, bool usePalette);
    // Takes over the patch the user picked inside the node's instance; true when the node changed.
    bool followOmniPatch (Node& node);
    // Rebuilds rotationClusters and every rotation node's awake flag (on every commit).
    void updateOmniRotation();
    // A new map's rotation: the window at its start, its first move 12 s of playback from now, no unpark waiting.
    void resetRotation();
    // One timer step: advances the window, then wakes or parks at most one instance.
    void scheduleOmniInstances (const Sound* editorSound);
    // Gives a parked Omnisphere node of the map its instance again; true at once for any other node.
    bool unparkOmnisphere (Node& node);
    // provided by the voice probe
    bool measurePatch (Node& node, LiveMap& owner, bool forced);
    // Autonomy and mood moves
    // One due check of the map's own changes; the timer and the offline render call it.
    void autonomyTick();
    // One change: 0 rolls the die, 2 a modulation cable, 3 a variation, 6 to 9 a mood move.
    // An automatic change leaves the selection where it is.
    void surprise (int kind, bool automatic);
    // Mood moves 6 "Rhythm", 7 "Quiet", 8 "Call and response", 9 "Dark".
    void applyMove (int kind);
    // The cluster's place in the voice rotation, counted from the window start; -1 outside it.
    int rotationSlot (int cluster) const;
};

// One undoable edit, or all the edits of one gesture: the undo point comes with the first change,
// the commit once when the scope ends, and neither when nothing changed.
struct EditScope
{
    Studio& studio;
    juce::String text;        // status text of the commit; empty leaves the status line as it is
    bool started = false;
    bool cancelled = false;
    std::vector<LiveMap> redo; // the redo history the undo point cleared, while the scope is open

    explicit EditScope (Studio& owner, juce::String statusText = {});
    ~EditScope();
    EditScope (const EditScope&) = delete;
    EditScope& operator= (const EditScope&) = delete;

    // The map to change; the first call makes the undo point.
    LiveMap& change();
    // Gives the edit up: no commit, the undo point taken back and the redo history restored. The
    // map is the caller's to put back.
    void cancel();
};

// The map position of cluster `index` (0-based) of `n` in a new map.
juce::Point<float> layoutSlot (int index, int n);

// The MIDI note (12..104) with which a node of the map is auditioned and measured: the first
// note its cluster's note chain plays, else the root in octave 4 (octave 2 for bass and drums).
int auditionNote (const LiveMap& map, const Node& node);
}
