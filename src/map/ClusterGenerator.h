#pragma once
#include "map/document/LiveMap.h"
#include "map/document/Palette.h"
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <vector>

namespace korvel
{
struct Studio;
struct OmniPatch;

// Kinds of generation run.
enum GenerationMode
{
    generateNewMap = 0,       // clusters 1 to the palette's count
    generateRandomize = 1,    // a share of the eligible clusters
    generateAddCluster = 2,   // one new cluster
    generateSelected = 3      // the selected node's cluster
};

// The job behind "Generate clusters" and the randomize commands. It builds on a copy of the
// live map, one cluster per step, so the map keeps playing until the single commit swaps
// the working map in after one undo point. Message thread only.
struct ClusterGenerator
{
    Studio& studio;
    LiveMap workingMap;
    Palette palette;
    int mode = generateRandomize;
    bool busy = false;
    bool succeeded = false;         // the last run ended with a commit
    int nextIndex = 0;              // into targets
    int nodeToSelect = 0;           // the first instrument built
    int count = 0;                  // target clusters
    juce::Point<float> forcedPosition;
    bool forcedPositionSet = false;
    int forcedNotePreset = -1;      // for the generator of an "add here" request
    double commitTime = 0.0;        // millisecond counter of a faded-out commit, 0 none
    std::vector<int> targets;       // cluster numbers in build order
    std::vector<int> groups;        // category group of each target, by index
    std::vector<int> budgets;       // node budget of each target, by index
    std::array<std::vector<const OmniPatch*>, 12> buckets; // accepted patches per group, library order
    juce::StringArray usedNames;    // Omnisphere patches in the map or chosen in this run

    static constexpr double fadeMs = 135.0;

    explicit ClusterGenerator (Studio& owner);

    void start (const Palette& runPalette, int runMode);
    // Builds the next target; after the last one commits, at once or after the fade.
    void step (bool fadeAllowed);
    void commit();
    // Ends the run without touching the live map; the message becomes the status text.
    void cancel (const juce::String& message);
    // Fisher-Yates from the back with the Studio's random generator.
    void shuffle (std::vector<int>& values);
    float uniform (float low, float high);

    // Cluster recipes: fills one target of the working map; false leaves the picker's text
    // in the status line.
    bool buildCluster (int cluster, juce::Point<float> position, int mapSize);
    int addDraftNode (Node node, int cluster, juce::Point<float> position, int role, int mapSize);
    void shapeNode (Node& node, int role);
    void shapeVoice (Node& node, int role, int mapSize);
    void voiceTone (Node& node, int role);
    // Chooses a library patch of the group not used yet in this run and loads it, or with
    // defer only assigns it (the rotation loads it when the node should sound).
    bool pickAlternativePatch (Node& node, int group, bool defer);

    // Cross-cluster links of the live map whose end in a rebuilt cluster is replaced.
    void carryLinks();
    int matchNode (int cluster, int kind) const;

    // The run's targets are all clusters of the live map.
    bool everyClusterTargeted() const;
    // A new map, or a full randomize of every cluster: tempo, key and macros are drawn anew.
    bool drawsNewMapSettings() const;
    // Whole clusters are built (every run but a randomize with a narrower scope than everything).
    bool fullBuild() const;
    bool buildFull (int cluster, juce::Point<float> position, int mapSize);
    // Scopes 1 to 4: the cluster's nodes change in place.
    bool changeInPlace (int cluster, int mapSize);
    // Raises or lowers the fade-in hold of the map's Sounds (of the target clusters only).
    void setFadeHolds (const LiveMap& map, bool hold, bool targetsOnly);
    // Cables between the target clusters of a finished run.
    void linkTargets();
};

// The id of the first node of the kind in the cluster, in node order; 0 when there is none.
int firstOfKind (const LiveMap& map, int cluster, int kind);

// The view's generation entry at model level: ignored while a run is going on; otherwise
// stops a running mix morph and starts the run. The view closes its windows around it.
bool generate (ClusterGenerator& job, const Palette& palette, int mode);
}
