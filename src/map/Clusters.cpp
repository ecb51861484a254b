/*
 * Answers questions about clusters and carries out the commands move, new, link, merge, remove,
 * sleep and wake. No cluster record exists, so writing a node's group number is all it takes to
 * move or merge. clusterAction is the way in for edits: it settles which cluster is meant and
 * checks locks and limits before it takes an undo point and changes the map. The list filters
 * narrow the clusters it or a randomize may touch, and the spiral search finds room for a new one.
 */
#include "map/document/Positions.h"
#include "map/Studio.h"
#include <cmath>
#include <unordered_map>
#include <unordered_set>

// A cluster is the set of nodes sharing one `group`: every fact about it is read from the node vector.
namespace korvel
{
namespace
{
const char* const constellations[] = {
    "Lyra", "Vela", "Cygnus", "Cassiopeia", "Hydra", "Orion", "Carina", "Perseus", "Draco", "Aquila",
    "Andromeda", "Gemini", "Eridanus", "Tucana", "Delphinus", "Lynx", "Auriga", "Pavo", "Phoenix", "Fornax",
    "Corvus", "Lupus", "Octans", "Norma"
};

// The range of cluster numbers a session file may hold.
constexpr int maxClusterNumber = 10000;

// Does the kind count towards a randomize scope?
bool inScope (int kind, int scope, const Node& node)
{
    switch (scope)
    {
        case 1: return node.isOmnisphere();
        case 2: return isNoteKind (kind);
        case 3: return isSoundKind (kind);
        case 4: return isInstrument (kind) || kind == kindLowPassFilter;
        default: return true;
    }
}

// Kinds an automatic remove never takes away: the cluster's main voices.
bool isMainVoice (int kind)
{
    return kind == kindSynthPad || kind == kindSubBass || kind == kindDrumKit || kind == kindSampler
        || kind == kindVst3Instrument || kind == kindVst3Effect;
}

struct ClusterFacts
{
    bool locked = false;
    bool inScope = false;   // holds a node the scope changes
    bool mainVoice = false;
};

// One pass ORs each node's flags into its cluster's entry, so a single locked node locks the whole
// cluster. A number without nodes gets no entry, and the two filters below treat that case
// differently.
std::unordered_map<int, ClusterFacts> clusterFacts (const LiveMap& map, int scope)
{
    std::unordered_map<int, ClusterFacts> facts;
    for (const auto& node : map.nodes)
    {
        auto& f = facts[node.p.group];
        f.locked = f.locked || node.p.locked;
        f.inScope = f.inScope || inScope (node.p.kind, scope, node);
        f.mainVoice = f.mainVoice || isMainVoice (node.p.kind);
    }
    return facts;
}
}

// Names repeat every 24 numbers, and from 25 on the number is appended to keep them distinct: 1
// gives "Lyra", 24 "Norma", 25 "Lyra 25". Zero and negative numbers give an empty string, which
// also keeps the array index from going negative.
juce::String clusterName (int number)
{
    if (number <= 0)
        return {};
    const juce::String name = constellations[(number - 1) % 24];
    return number > 24 ? name + " " + juce::String (number) : name;
}

// Lists each number once, in order of first appearance. clusterAction draws a random index into
// this list, so its order decides which cluster a draw picks.
std::vector<int> Studio::clusterIds() const
{
    std::vector<int> clusters;
    std::unordered_set<int> seen;
    for (const auto& node : map.nodes)
        if (seen.insert (node.p.group).second)
            clusters.push_back (node.p.group);
    return clusters;
}

bool Studio::clusterLocked (int cluster) const
{
    for (const auto& node : map.nodes)
        if (node.p.group == cluster && node.p.locked)
            return true;
    return false;
}

int Studio::findInCluster (int cluster, int category) const
{
    for (const auto& node : map.nodes)
        if (node.p.group == cluster && nodeCategory (node.p.kind) == category)
            return node.p.id;
    return 0;
}

int Studio::freeClusterNumber() const
{
    // With n nodes one of 1..n+1 is free.
    std::vector<bool> used (map.nodes.size() + 2, false);
    // Numbers beyond the table are skipped because they cannot be the answer. Groups 1, 2 and 4
    // make a table of 5 entries, and the scan stops at 3.
    for (const auto& node : map.nodes)
        if (node.p.group > 0 && node.p.group < (int) used.size())
            used[(size_t) node.p.group] = true;
    int number = 1;
    while (used[(size_t) number])
        ++number;
    return number;
}

// Searches breadth first against the direction of the note cables, so the generator found is one
// the fewest cables away. 0 means that none feeds the node.
int Studio::upstreamGenerator (int id) const
{
    std::vector<int> queue { id };
    std::unordered_set<int> queued { id };
    // Walks by index because push_back inside the loop may move the vector's storage. The queued
    // set admits each id once, which ends the search on a ring of cables.
    for (size_t next = 0; next < queue.size(); ++next)
        for (const auto& link : map.links)
        {
            if (link.port != portNotes || link.to != queue[next])
                continue;
            const Node* source = map.findNode (link.from);
            if (source != nullptr && isGenerator (source->p.kind))
                return source->p.id;
            if (queued.insert (link.from).second)
                queue.push_back (link.from);
        }
    return 0;
}

std::vector<int> Studio::eligibleClusters (int scope) const
{
    auto clusters = clusterIds();
    dropOutOfScope (clusters, scope);
    return clusters;
}

// A number without nodes is dropped here, as it holds nothing to change; candidateClusters keeps
// such a number.
void Studio::dropOutOfScope (std::vector<int>& clusters, int scope) const
{
    const auto facts = clusterFacts (map, scope);
    std::erase_if (clusters, [&] (int cluster)
    {
        const auto found = facts.find (cluster);
        return found == facts.end() || found->second.locked || ! found->second.inScope;
    });
}

void Studio::candidateClusters (std::vector<int>& clusters, int action) const
{
    const auto facts = clusterFacts (map, 0);
    std::erase_if (clusters, [&] (int cluster)
    {
        const auto found = facts.find (cluster);
        return found != facts.end()
               && (found->second.locked || (action == clusterRemove && found->second.mainVoice));
    });
}

// Cables inside the cluster go as well as those that cross its edge. Call it while the nodes are
// still in the map, since the member ids are collected from them.
void Studio::dropClusterCables (int cluster)
{
    std::unordered_set<int> members;
    for (const auto& node : map.nodes)
        if (node.p.group == cluster)
            members.insert (node.p.id);
    std::erase_if (map.links, [&] (const Link& link)
    {
        return members.count (link.from) > 0 || members.count (link.to) > 0;
    });
}

juce::Point<float> Studio::freeSpot (float spacing, juce::Point<float> centre) const
{
    const double minimum = (double) spacing * spacing;
    auto tooClose = [minimum] (double x, double y, float px, float py)
    {
        const double dx = x - px, dy = y - py;
        return dx * dx + dy * dy < minimum;
    };

    // A golden-angle spiral outwards from one spacing to the right of the centre. A spot the
    // session reader would refuse is no spot: the map could not be opened again.
    for (int i = 0; i < 640; ++i)
    {
        // The square root keeps the density of tries roughly even as the spiral widens. With
        // spacing 242 the radius is 242 at i = 0 and 0.34 * 10 + 1 = 4.4 spacings, about 1065, at
        // i = 100.
        const double r = (0.34 * std::sqrt ((double) i) + 1.0) * spacing;
        const auto turn = sinCos (2.4 * i);
        const double x = centre.x + turn.cos * r;
        const double y = centre.y + turn.sin * r;
        if (std::abs (x) > maxPosition || std::abs (y) > maxPosition || tooClose (x, y, map.mx, map.my))
            continue;
        bool refused = false;
        for (const auto& node : map.nodes)
            if (tooClose (x, y, node.p.x, node.p.y))
            {
                refused = true;
                break;
            }
        if (! refused)
            return { (float) x, (float) y };
    }
    return { clampPosition (centre.x + 1500.0f), clampPosition (centre.y) };
}

// The meaning of target depends on the action: a cluster number for move, link and merge, where 0
// lets the code choose, and a recipe number plus one for new. An automatic call works on a random
// candidate instead of the selected node's cluster, yet still needs a selected node.
void Studio::clusterAction (int action, int target, bool automatic)
{
    Node* selected = selectedNode();
    if (selected == nullptr)
        return;
    const std::vector<int> allClusters = clusterIds();
    std::vector<int> clusters = allClusters;
    int current = selected->p.group;

    if (automatic)
    {
        candidateClusters (clusters, action);
        if (clusters.empty())
            return;
        current = clusters[(size_t) random.nextInt ((int) clusters.size())];
    }

    auto carried = [&allClusters] (int cluster)
    {
        return std::find (allClusters.begin(), allClusters.end(), cluster) != allClusters.end();
    };

    if (action == clusterMove)
    {
        // The session reader accepts cluster numbers 1..10000 only.
        if (target < 0 || target > maxClusterNumber)
        {
            status = "Cluster number out of range";
            return;
        }
        // Only a number that no node carries yet would add a cluster, so at the limit a move into
        // an existing cluster still goes through.
        if ((target == 0 || ! carried (target)) && (int) allClusters.size() >= maxClusters)
        {
            status = "Maximum of 96 clusters";
            return;
        }
        if (selected->p.locked)
            return;
        pushUndo();
        if (target == 0)
            target = freeClusterNumber();
        selected->p.group = target;
        commit ("Moved to " + clusterName (target));
        return;
    }

    if (action == clusterNew)
    {
        if (! hasCapacity (8, 18))
            return;
        EditScope edit (*this);
        edit.change();
        const int number = freeClusterNumber();
        // A target of 3 builds recipe 2; 0 or less draws one of the recipes 6 to 9.
        const int recipe = target >= 1 ? target - 1 : 6 + random.nextInt (4);
        const auto centre = freeSpot (242.0f, { map.mx, map.my });
        const int instrument = buildCluster (recipe, centre, number, false, true);
        if (instrument == 0)
        {
            edit.cancel(); // a cluster that cannot be built takes its undo point back
            return;
        }
        if (target >= 1)
            if (Node* node = map.findNode (instrument))
                node->p.sleep = activityAlwaysOn;
        // When the starting cluster is locked, both chainings are skipped and the new cluster is
        // still kept.
        if (! clusterLocked (current))
        {
            chainClusters (current, number);
            chainClusters (number, current);
        }
        if (! automatic)
            selectedId = instrument;
        edit.text = "New cluster / " + clusterName (number);
        return;
    }

    // Relies on the order of the actions: link and merge before remove, sleep and wake, with those
    // three consecutive, because action - clusterRemove indexes the endings below.
    if (action < clusterLink || action > clusterWake)
        return;
    if (clusterLocked (current))
    {
        status = "Cluster contains locked nodes";
        return;
    }

    if (action >= clusterRemove)
    {
        pushUndo();
        if (action == clusterRemove)
        {
            // Cables go first: once the nodes are erased, dropClusterCables would find no members
            // and leave links to ids that are gone.
            dropClusterCables (current);
            std::erase_if (map.nodes, [current] (const Node& node) { return node.p.group == current; });
        }
        else
        {
            for (auto& node : map.nodes)
                if (node.p.group == current)
                    node.p.sleep = action == clusterSleep ? activityAsleep : activityAlwaysOn;
        }
        const char* const endings[] = { " removed", " asleep", " awake" };
        commit (clusterName (current) + endings[action - clusterRemove]);
        return;
    }

    // Link or merge.
    if (target == 0)
    {
        std::erase (clusters, current);
        if (clusters.empty())
        {
            status = "Select another unlocked cluster";
            return;
        }
        target = clusters[(size_t) random.nextInt ((int) clusters.size())];
    }
    // A partner that no node carries is no cluster at all.
    if (target == 0 || target == current || ! carried (target) || clusterLocked (target))
    {
        status = "Select another unlocked cluster";
        return;
    }
    pushUndo();
    chainClusters (current, target);
    chainClusters (target, current);
    // Must run before merge renumbers the partner's nodes: afterwards findInCluster (target, 3)
    // would find no node and return 0.
    map.connect (findInCluster (current, 2), findInCluster (target, 3), portAudio, 0.19f);
    if (action == clusterMerge)
        for (auto& node : map.nodes)
            if (node.p.group == target)
                node.p.group = current;
    commit (action == clusterMerge ? "Clusters merged" : "Clusters linked");
}
}
