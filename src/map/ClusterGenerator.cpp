/*
 * Builds or changes clusters in a working copy of the map, so the live map stays as it is until
 * the result replaces it in one go. A run starts by choosing target clusters, preparing the copy
 * and sorting matching patches into groups; then each step builds one target, so the caller keeps
 * stepping while busy is set. After the last target the run commits at once, or first holds the
 * affected sounds for fadeMs and commits on a later step. A failure drops the copy. All draws come
 * from the Studio's shared generator, so adding or reordering one changes what follows for a given
 * seed.
 */
#include "map/ClusterGenerator.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "map/Placement.h"
#include "map/Reflow.h"
#include "map/Studio.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace korvel
{
namespace
{
// Settings a run draws around when it sets up a new map, by palette mood.
struct MoodSetting
{
    int bpm;
    int mode;
    float density;
};
// Indexed by the palette's mood, which start clamps to 0..5, so the row count and that clamp must
// change together.
constexpr MoodSetting moodSettings[] = {
    { 78, 1, 0.44f }, { 62, 3, 0.24f }, { 88, 0, 0.61f }, { 102, 1, 0.66f }, { 68, 0, 0.32f }, { 109, 3, 0.74f }
};

// How often a category group is entered into the draw for the clusters beyond the first ones.
// Bass takes part only when nothing else is offered.
int groupWeight (int group, bool onlyGroup)
{
    // The weight is the number of times a group is entered in the draw: with groups 0, 3 and 9 on
    // offer the list holds 6, 3 and 1 entries, so group 0 comes up 6 times in 10.
    if (group <= 1)
        return 6;
    // Weight 1 when bass stands alone keeps the weighted list from being empty, which would leave
    // start nothing to draw from.
    if (group == 2)
        return onlyGroup ? 1 : 0;
    if (group <= 8)
        return 3;
    return 1;
}

bool isOmnisphereNode (const Node& node)
{
    return node.isOmnisphere();
}

// The link is appended as it is, without the routing checks of LiveMap::connect, when both ends
// exist, there is room and it is not there yet.
void appendLink (LiveMap& map, int from, int to, int port, float amount)
{
    if (from == 0 || to == 0 || map.findNode (from) == nullptr || map.findNode (to) == nullptr)
        return;
    if ((int) map.links.size() >= maxLinks || map.findLink (from, to, port) >= 0)
        return;
    map.links.push_back ({ from, to, port, amount });
}
}

ClusterGenerator::ClusterGenerator (Studio& owner) : studio (owner)
{
}

bool ClusterGenerator::everyClusterTargeted() const
{
    // Compares numbers only, against the live map, so the answer changes once commit has replaced
    // that map. For a new map the count says nothing about the live clusters, which is why callers
    // test the mode as well.
    return count == (int) studio.clusterIds().size();
}

bool ClusterGenerator::fullBuild() const
{
    // New maps and added clusters are built in full whatever the scope; the two changing modes
    // only at scope 0. Other scopes keep the existing nodes in the working copy.
    return ! ((mode == generateRandomize || mode == generateSelected) && palette.scope > 0);
}

bool ClusterGenerator::drawsNewMapSettings() const
{
    // Tempo, mode, root and the like belong to the whole map, so randomizing redraws them only at
    // 100 percent with no cluster left out; otherwise the untouched clusters would change
    // character too.
    return mode == generateNewMap
        || (mode == generateRandomize && palette.scope == 0 && palette.amount == 100 && everyClusterTargeted());
}

void ClusterGenerator::start (const Palette& runPalette, int runMode)
{
    if (busy)
        return;
    // Both forced values are cleared here, so a caller that wants them has to set them after
    // start, not before.
    forcedPositionSet = false;
    forcedNotePreset = -1;
    palette = runPalette;
    mode = runMode;
    succeeded = false;
    nextIndex = 0;
    nodeToSelect = 0;
    targets.clear();
    groups.clear();
    budgets.clear();
    usedNames.clear();

    if ((mode == generateAddCluster && (int) studio.clusterIds().size() >= maxClusters) || palette.count > maxClusters)
    {
        cancel ("Maximum of 96 clusters");
        return;
    }

    if (mode == generateNewMap)
    {
        for (int cluster = 1; cluster <= palette.count; ++cluster)
            targets.push_back (cluster);
    }
    else if (mode == generateAddCluster)
    {
        targets.push_back (studio.freeClusterNumber());
    }
    else if (mode == generateRandomize || mode == generateSelected)
    {
        targets = studio.eligibleClusters (palette.scope);
        if (mode == generateSelected)
        {
            const Node* selected = studio.selectedNode();
            // Without a selection every target is erased, and the run ends below with no eligible
            // clusters.
            std::erase_if (targets, [selected] (int t) { return selected == nullptr || t != selected->p.group; });
        }
        else
        {
            // Shuffling before the cut makes the kept percentage a random choice of clusters
            // rather than the first ones in the list.
            shuffle (targets);
            targets.resize ((size_t) palette.percentOfCount ((int) targets.size()));
        }
    }
    count = (int) targets.size();
    if (count == 0)
    {
        cancel ("No eligible clusters / Check locks and scope");
        return;
    }

    workingMap = studio.map;
    workingMap.palette = palette;
    // An empty mask at scope 2 and above leaves the category choice stored with the map as it was,
    // instead of overwriting it with nothing.
    if (palette.mask == 0 && palette.scope >= 2)
        workingMap.palette.mask = studio.map.palette.mask;
    // The names are collected before a new map clears its nodes, so they include the voices of the
    // map being replaced.
    for (const auto& node : workingMap.nodes)
        if (isOmnisphereNode (node))
            usedNames.addIfNotAlreadyThere (displayName (node));

    if (mode == generateNewMap)
    {
        workingMap.nodes.clear();
        workingMap.links.clear();
        workingMap.mx = 0.0f;
        workingMap.my = 0.0f;
        // Scene 5 is also what makes autonomyTick take the Omnisphere step instead of the general
        // die.
        workingMap.scene = 5;
    }

    if (fullBuild())
    {
        if (drawsNewMapSettings())
        {
            const int m = std::clamp (palette.mood, 0, 5);
            auto& random = studio.random;
            // The draw gives 0..12, so the tempo lands within 6 of the mood's value: 72..84 for
            // mood 0.
            workingMap.bpm = moodSettings[m].bpm + random.nextInt (13) - 6;
            workingMap.mode = moodSettings[m].mode;
            workingMap.root = random.nextInt (12);
            workingMap.seed = random.nextInt (30000) + 1;
            workingMap.density = moodSettings[m].density;
            workingMap.motion = uniform (0.33f, 0.57f) + (m == 5 ? 0.4f : 0.0f);
            workingMap.space = palette.rhythm ? uniform (0.49f, 0.78f) : uniform (0.73f, 0.92f);
            workingMap.scene = 5;
        }

        // The target clusters are built anew: their nodes go, with every cable that touches them.
        const std::unordered_set<int> targetSet (targets.begin(), targets.end());
        // The ids must be gathered while the nodes still exist, as a link knows its ends by id and
        // not by cluster.
        std::unordered_set<int> doomed;
        for (const auto& node : workingMap.nodes)
            if (targetSet.count (node.p.group) > 0)
                doomed.insert (node.p.id);
        std::erase_if (workingMap.links, [&] (const Link& link)
                       { return doomed.count (link.from) > 0 || doomed.count (link.to) > 0; });
        std::erase_if (workingMap.nodes, [&] (const Node& node) { return targetSet.count (node.p.group) > 0; });

        const float c = palette.complexity;
        const int r4 = nearest (4.0f * c * c);
        const int r7 = nearest (7.0f * c);
        int budgetSum = 0;
        for (int i = 0; i < count; ++i)
        {
            const float u = studio.random.nextFloat();
            // Spreads the node budgets evenly over the range, one random point in each of count
            // equal slices. With complexity 1, r4 is 4 and r7 is 7, so three clusters get 10 or
            // 11, 12 or 13, and 14 or 15 nodes; the shuffle then decides which cluster gets which.
            const int budget = r4 + 6 + (int) (((u + (float) i) * (float) (r7 - r4 + 3)) / (float) count);
            budgets.push_back (budget);
            budgetSum += budget;
        }
        shuffle (budgets);

        // Checked up front with 32 links allowed per cluster, so a run that cannot fit stops
        // before anything is built. Ten clusters need room for 320 links beside those kept.
        if ((int) workingMap.nodes.size() + budgetSum > maxNodes || (int) workingMap.links.size() + 32 * count > maxLinks)
        {
            cancel ("Graph capacity reached / Reduce the cluster count");
            return;
        }
    }
    else if (palette.scope >= 2)
    {
        busy = true; // notes, mix and timbre need no patches
        return;
    }

    studio.omni.scan();
    for (auto& bucket : buckets)
        bucket.clear();
    // The buckets hold pointers into the patch list, so they are filled after the scan, and the
    // list must not be changed while the run lasts.
    for (const auto& patch : studio.omni.patches)
        if (acceptsPatch (palette, patch))
            buckets[(size_t) categoryGroupOf (patch.category)].push_back (&patch);

    std::vector<int> offered;
    for (int group = 0; group < (int) buckets.size(); ++group)
        if (! buckets[(size_t) group].empty())
            offered.push_back (group);
    shuffle (offered);
    if (offered.empty())
    {
        cancel ("No matching Omnisphere patches / Change the bank or categories");
        return;
    }

    // The first clusters get distinct groups, a new map leading with pads; the rest weighted picks.
    groups = offered;
    // Bucket 0 being filled means group 0 was offered, so the find cannot come back empty-handed.
    if (mode == generateNewMap && (palette.mask & 1) != 0 && ! buckets[0].empty())
        std::iter_swap (groups.begin(), std::find (groups.begin(), groups.end(), 0));
    std::vector<int> weighted;
    for (int group : offered)
        weighted.insert (weighted.end(), (size_t) groupWeight (group, offered.size() == 1), group);
    // When more groups are offered than there are clusters nothing is added, and the list stays
    // longer than count.
    while ((int) groups.size() < count)
        groups.push_back (weighted[(size_t) studio.random.nextInt ((int) weighted.size())]);

    busy = true;
}

void ClusterGenerator::step (bool fadeAllowed)
{
    if (! busy)
        return;
    // A commit time above zero means everything is built and the fade is running. Returning here
    // also matters because nextIndex has reached count and would index past the targets.
    if (commitTime > 0.0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= commitTime)
            commit();
        return;
    }

    const int target = targets[(size_t) nextIndex];
    // The number of clusters the map will have after the run, not the number it has now.
    const int mapSize = mode == generateNewMap ? count
                                               : (int) studio.clusterIds().size() + (mode == generateAddCluster ? 1 : 0);
    juce::Point<float> position;
    if (mode == generateNewMap)
        position = layoutSlot (nextIndex, count);
    else if (const Node* instrument = studio.map.findNode (studio.findInCluster (target, 2)))
        position = { instrument->p.x, instrument->p.y };
    else if (forcedPositionSet)
        position = forcedPosition;
    else
        position = studio.freeSpot (360.0f, { studio.map.mx, studio.map.my });

    // The builder's own messages do not outlive a successful build.
    const juce::String kept = studio.status;
    if (! buildCluster (target, position, mapSize))
    {
        cancel (studio.status + " / Live map unchanged");
        return;
    }
    studio.status = kept;
    if (++nextIndex < count)
        return;

    const bool randomizing = mode == generateRandomize || mode == generateSelected;
    // Fading is for changes that replace much of the sound; new patches for a single cluster, or
    // an added cluster, go in without it.
    const bool fades = mode == generateNewMap
                    || (randomizing && (palette.scope == 0 || (palette.scope == 1 && count > 1)));
    if (fadeAllowed && fades && studio.engine.playing.load() && ! studio.map.nodes.empty())
    {
        setFadeHolds (studio.map, true, mode != generateNewMap);
        commitTime = juce::Time::getMillisecondCounterHiRes() + fadeMs;
        return;
    }
    commit();
}

void ClusterGenerator::setFadeHolds (const LiveMap& map, bool hold, bool targetsOnly)
{
    for (const auto& node : map.nodes)
    {
        if (node.sound == nullptr)
            continue;
        if (targetsOnly && std::find (targets.begin(), targets.end(), node.p.group) == targets.end())
            continue;
        // The audio thread reads the flag while rendering.
        std::atomic_ref<uint8_t> (node.sound->fadeInHold).exchange (hold ? 1 : 0);
    }
}

void ClusterGenerator::commit()
{
    const bool randomizing = mode == generateRandomize || mode == generateSelected;
    const bool wholeMap = everyClusterTargeted(); // read on the live map, before it is replaced
    // Has to run before the move below, since it compares the old map's cables with the working
    // copy.
    if (randomizing && palette.scope == 0)
        carryLinks();

    // The undo entry must be taken while the old map is still live; it is also used further down
    // to release the fade holds.
    studio.pushUndo();
    studio.map = std::move (workingMap);
    workingMap = LiveMap();

    const double song = studio.engine.publishedSeconds.load();
    if (mode == generateNewMap || (mode == generateRandomize && palette.scope == 0 && wholeMap))
        studio.resetRotation();

    // From 25 clusters on, the Omnisphere voices and their generators take turns.
    if (mode == generateAddCluster && studio.clusterIds().size() == 25)
    {
        std::unordered_set<int> locked;
        for (const auto& node : studio.map.nodes)
            if (node.p.locked)
                locked.insert (node.p.group);
        for (auto& node : studio.map.nodes)
            if ((isOmnisphereNode (node) || isGenerator (node.p.kind))
                && (node.p.sleep == activityAlwaysOn || node.p.sleep == activityPeriodic)
                && locked.count (node.p.group) == 0)
                node.p.sleep = activityVoiceRotation;
        studio.resetRotation();
    }

    if (fullBuild())
    {
        linkTargets();
        reflow (studio.map, targets, studio.random.nextInt(), mode == generateNewMap || (mode == generateRandomize && wholeMap));
        placeVoices (studio.map, targets);
        // The selection survives if its node does, except that adding a cluster always moves it.
        if (studio.map.findNode (studio.selectedId) == nullptr || mode == generateAddCluster)
            studio.selectedId = nodeToSelect;
    }

    // autonomyTick does nothing before this time, so the result plays for at least 55 seconds
    // before the map changes itself.
    studio.nextAutonomy = song + 55.0;
    juce::String text = juce::String (count) + (count == 1 ? " cluster" : " clusters");
    if (mode == generateNewMap)
        text << " generated";
    else if (mode == generateAddCluster)
        text << " added";
    else
        text << " changed / " << scopeNames[palette.scope];
    studio.commit (text + "   /   Ctrl + Z to undo");

    // The map before the run shares its Sounds with the kept nodes: they sound again.
    if (commitTime > 0.0)
    {
        setFadeHolds (studio.undoStack.back(), false, false);
        commitTime = 0.0;
    }
    busy = false;
    succeeded = true;
}

void ClusterGenerator::linkTargets()
{
    auto& map = studio.map;
    for (int i = 0; i < count; ++i)
    {
        const int target = targets[(size_t) i];
        // The targets form a ring: with three, the first pairs with the second, the second with
        // the third and the third with the first. A lone target takes the first other unlocked
        // cluster instead, or gets no link.
        int partner = targets[(size_t) ((i + 1) % count)];
        if (count == 1 || partner == 0)
        {
            partner = 0;
            for (int cluster : studio.clusterIds())
                if (cluster != target && ! studio.clusterLocked (cluster))
                {
                    partner = cluster;
                    break;
                }
            if (partner == 0)
                continue;
        }

        if (palette.rhythm && count >= 2)
            studio.chainClusters (target, partner);
        else
            appendLink (map, firstOfKind (map, partner, 32), studio.findInCluster (target, 0), portActivity, -0.32f);

        if (count > 2 && studio.random.nextBool())
        {
            const float x = studio.random.nextFloat();
            // The amount runs from -0.15 to just under 0.16, so the cable may push the timbre
            // slightly either way.
            appendLink (map, studio.findInCluster (target, 4), studio.findInCluster (targets[(size_t) ((i + 2) % count)], 2),
                        portTimbre, std::clamp (0.31f * x - 0.15f, -1.0f, 1.0f));
        }
    }
}

void ClusterGenerator::carryLinks()
{
    std::unordered_map<int, const Node*> live, working;
    for (const auto& node : studio.map.nodes)
        live[node.p.id] = &node;
    for (const auto& node : workingMap.nodes)
        working[node.p.id] = &node;

    for (const auto& link : studio.map.links)
    {
        const auto from = live.find (link.from);
        const auto to = live.find (link.to);
        if (from == live.end() || to == live.end() || from->second->p.group == to->second->p.group)
            continue;
        const bool hasFrom = working.count (link.from) > 0;
        const bool hasTo = working.count (link.to) > 0;
        // Only a cable with exactly one end left in the working copy needs a new partner; its
        // other end was in a rebuilt cluster.
        if (hasFrom == hasTo)
            continue;
        // Without rhythm, note cables into a rebuilt cluster are dropped, while those coming out
        // of one are still carried over.
        if (! hasTo && link.port == portNotes && ! palette.rhythm)
            continue;
        const Node& missing = *(hasFrom ? to : from)->second;
        // For a cable from node 12 to node 40, with 40 gone, this looks in 40's cluster for a node
        // of the same kind, then of the same category.
        const int replacement = matchNode (missing.p.group, missing.p.kind);
        const int newFrom = hasFrom ? link.from : replacement;
        const int newTo = hasTo ? link.to : replacement;
        if (newFrom != 0 && newTo != 0)
            workingMap.connect (newFrom, newTo, link.port, link.amount);
    }
}

int ClusterGenerator::matchNode (int cluster, int kind) const
{
    // The whole cluster is searched for the exact kind first, so a node that merely shares the
    // category cannot win by coming earlier. 0 means no match.
    for (const auto& node : workingMap.nodes)
        if (node.p.group == cluster && node.p.kind == kind)
            return node.p.id;
    for (const auto& node : workingMap.nodes)
        if (node.p.group == cluster && nodeCategory (node.p.kind) == nodeCategory (kind))
            return node.p.id;
    return 0;
}

void ClusterGenerator::cancel (const juce::String& message)
{
    // The holds were set on the live map, which has not been replaced yet, so they are released
    // there; otherwise those sounds would stay held.
    if (commitTime > 0.0)
        setFadeHolds (studio.map, false, false);
    commitTime = 0.0;
    busy = false;
    workingMap = LiveMap();
    studio.status = message;
}

void ClusterGenerator::shuffle (std::vector<int>& values)
{
    // Swaps each place from the back with a random one at or before it. Three values take two
    // draws, from 3 and then from 2; fewer than two values take none.
    for (int n = (int) values.size(); n >= 2; --n)
        std::swap (values[(size_t) n - 1], values[(size_t) studio.random.nextInt (n)]);
}

float ClusterGenerator::uniform (float low, float high)
{
    return low + studio.random.nextFloat() * (high - low);
}

bool generate (ClusterGenerator& job, const Palette& palette, int mode)
{
    if (job.busy)
        return false;
    job.studio.mix.stop();
    job.start (palette, mode);
    // True means the request was taken, not that it worked: start may already have cancelled,
    // which leaves busy and succeeded false and the reason in the studio's status.
    return true;
}
}
