#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "libraries/PluginFile.h"
#include <algorithm>
#include <unordered_set>

// The map's own changes while it plays: the autonomy step, the die of automatic changes with the
// variations and cables it makes, and the four mood moves. Every draw comes from the Studio's
// random generator, in the order written here, so a seed repeats a whole evening.
namespace korvel
{
namespace
{
float uniform (juce::Random& random, float low, float high)
{
    return low + random.nextFloat() * (high - low);
}

int drawFrom (juce::Random& random, const std::vector<int>& ids)
{
    return ids[(size_t) random.nextInt ((int) ids.size())];
}


// Drum Kit, Percussion, FM Pulse.
bool isRhythmVoice (int kind)
{
    return kind == kindDrumKit || kind == kindPercussion || kind == kindFmPulse;
}

// FM Pluck, Soft Bell and the samplers that play notes rather than a drone.
bool isMelodicVoice (const NodeParams& p)
{
    return p.kind == kindFmPluck || p.kind == kindSoftBell || (p.kind == kindSampler && p.playback != 0);
}

// Ids of the nodes in clusters without a locked node that pass, in map order.
template <typename Passes>
std::vector<int> inUnlockedClusters (const LiveMap& map, Passes&& passes)
{
    std::unordered_set<int> locked;
    for (const auto& node : map.nodes)
        if (node.p.locked)
            locked.insert (node.p.group);
    std::vector<int> ids;
    for (const auto& node : map.nodes)
        if (locked.count (node.p.group) == 0 && passes (node))
            ids.push_back (node.p.id);
    return ids;
}

std::vector<int> unmutedOmnisphereVoices (const LiveMap& map)
{
    return inUnlockedClusters (map, [] (const Node& node) { return node.isOmnisphere() && ! node.p.mute; });
}

// The cable's port when the routing rules take it; else the port a Low-pass Filter listens on,
// as it has no Timbre input; -1 when neither is legal.
int legalPort (int sourceKind, int targetKind, int port)
{
    if (canConnect (sourceKind, targetKind, port))
        return port;
    if (canConnect (sourceKind, targetKind, portCutoff))
        return portCutoff;
    return -1;
}

void variation (Studio& studio, int id, bool automatic)
{
    auto& random = studio.random;
    studio.pushUndo();
    Node& node = *studio.map.findNode (id);
    auto& p = node.p;
    p.tone = uniform (random, 0.22f, 0.72f);
    p.activity = uniform (random, 0.18f, 0.74f);
    p.seed = random.nextInt (30000) + 1;
    if (p.kind == kindSampler && (p.playback == 0 || p.playback == 1))
    {
        p.spray = uniform (random, 0.04f, 0.34f);
        p.grain = uniform (random, 0.31f, 0.77f);
        p.stretch = uniform (random, 0.52f, 0.88f);
    }
    if (p.param >= 0 && p.depth > 0.0f)
    {
        p.depth = uniform (random, 0.13f, 0.40f);
        p.period = random.nextFloat();
    }
    if (! automatic)
        studio.selectedId = id;
    studio.commit ("Variation / " + displayName (node));
}

// A new modulation cable into the target from another unlocked modulator or instrument; false
// when there is none to make, so that the caller varies the target instead.
bool modulationCable (Studio& studio, int targetId)
{
    const auto& map = studio.map;
    const int targetKind = map.findNode (targetId)->p.kind;
    std::vector<int> sources;
    for (const auto& node : map.nodes)
        if (node.p.id != targetId && (isModulator (node.p.kind) || isInstrument (node.p.kind)) && ! node.p.locked)
            sources.push_back (node.p.id);
    if (sources.empty())
        return false;

    const int sourceId = drawFrom (studio.random, sources);
    const bool activity = studio.random.nextBool() && ! (targetKind >= kindNoteRepeat && targetKind <= kindInversion);
    const int port = legalPort (map.findNode (sourceId)->p.kind, targetKind, activity ? portActivity : portTimbre);
    if (port < 0 || map.findLink (sourceId, targetId, port) >= 0 || (int) map.links.size() >= maxLinks)
        return false;
    studio.connect (sourceId, targetId, port);
    return true;
}

// Kinds 2 and 3: a cable into, or a variation of, a random unlocked and unmuted node.
void changeNode (Studio& studio, int kind, bool automatic)
{
    std::vector<int> candidates;
    for (const auto& node : studio.map.nodes)
        if (! node.p.locked && ! node.p.mute)
            candidates.push_back (node.p.id);
    const int target = candidates.empty() ? 0 : drawFrom (studio.random, candidates);
    if (target == 0)
    {
        studio.status = "No available nodes";
        return;
    }
    if (kind == 2 && modulationCable (studio, target))
        return;
    variation (studio, target, automatic);
}

// Die rows 0 to 7: the maker's effect after a random instrument, once per map.
bool addMakerEffect (Studio& studio)
{
    if (studio.map.nodes.size() >= 98)
        return false;
    const juce::File file = makerPluginFile (studio.random.nextBool() ? "Vendril" : "Halvet", false);
    if (! file.exists())
        return false;
    const juce::String path = file.getFullPathName();
    std::vector<int> hosts;
    for (const auto& node : studio.map.nodes)
    {
        if (node.sound != nullptr && node.sound->filePath == path)
            return false;
        if (isInstrument (node.p.kind) && node.p.kind != kindSubBass && ! node.p.locked)
            hosts.push_back (node.p.id);
    }
    if (hosts.empty())
        return false;
    const int previous = studio.selectedId;
    const int host = drawFrom (studio.random, hosts);
    studio.selectedId = host;
    studio.addFile (file, host);
    studio.selectedId = previous;
    return true;
}

// Die rows 8 to 15: a built-in voice wakes for good, or starts following energy or a period.
bool changeActivation (Studio& studio)
{
    const auto voices = inUnlockedClusters (studio.map, [] (const Node& node) { return node.p.kind >= kindFmPluck && node.p.kind <= kindFmPulse; });
    if (voices.empty())
        return false;
    auto& random = studio.random;
    const int id = drawFrom (random, voices);
    studio.pushUndo();
    auto& p = studio.map.findNode (id)->p;
    p.sleep = p.sleep != activityAlwaysOn ? activityAlwaysOn : activityHighEnergy + random.nextInt (3);
    p.cyclePhase = random.nextFloat();
    p.threshold = uniform (random, 0.32f, 0.62f);
    studio.commit (clusterName (p.group) + (p.sleep != activityAlwaysOn ? " / dynamic activation" : " / awake"));
    return true;
}

// Die rows 70 to 87: a new sample for a sampler that picks its own.
bool newSample (Studio& studio, bool automatic)
{
    const auto samplers = inUnlockedClusters (studio.map, [] (const Node& node)
                                              { return node.p.kind == kindSampler && node.p.autoPick && ! node.p.mute; });
    if (samplers.empty())
        return false;
    const Node sampler = *studio.map.findNode (drawFrom (studio.random, samplers));
    return studio.replaceSample (sampler, automatic);
}

// The die's later steps: link two clusters, remove one, or a cable or variation.
void linkRemoveOrCable (Studio& studio, int c, bool automatic)
{
    const int clusters = (int) studio.clusterIds().size();
    if (c <= 40 && clusters >= 2)
        studio.clusterAction (clusterLink, 0, automatic);
    else if (c <= 55 && clusters >= 5 && studio.map.nodes.size() >= 57)
        studio.clusterAction (clusterRemove, 0, true); // never the selected cluster
    else
        changeNode (studio, c < 70 ? 2 : 3, automatic);
}

void newClusterOrLater (Studio& studio, int c, bool automatic)
{
    if (studio.map.nodes.size() < 96)
        studio.clusterAction (clusterNew, 0, automatic);
    else
        linkRemoveOrCable (studio, c, automatic);
}

// The Omnisphere scene's step: another patch, or a variation of one voice's cluster.
void omnisphereStep (Studio& studio)
{
    auto& random = studio.random;
    const auto voices = unmutedOmnisphereVoices (studio.map);
    if (voices.empty())
        return;
    const int id = drawFrom (random, voices);
    if (studio.map.autonomy >= 2 && random.nextBool())
    {
        studio.anotherPatch (id, true);
        return;
    }

    const int cluster = studio.map.findNode (id)->p.group;
    const float colour = studio.map.palette.colour;
    studio.pushUndo();
    for (auto& node : studio.map.nodes)
    {
        if (node.p.group != cluster)
            continue;
        auto& p = node.p;
        p.seed = random.nextInt (30000) + 1;
        if (node.isOmnisphere())
        {
            p.pan = categoryGroupOf (node.category) == 2 ? 0.5f : uniform (random, 0.24f, 0.76f);
            p.tone = 0.28f * colour + 0.36f + uniform (random, 0.0f, 0.24f);
        }
        else if (isGenerator (p.kind))
            p.activity = uniform (random, 0.38f, 0.90f);
        else if (isModulator (p.kind))
            p.period = uniform (random, 0.27f, 0.93f);
    }
    studio.commit ("Variation / " + clusterName (cluster));
}
}

void Studio::autonomyTick()
{
    const double now = engine.publishedSeconds.load();
    if (mix.target != -1 || ! engine.playing.load() || map.nodes.empty() || now < nextAutonomy)
        return;
    if (map.autonomy > 0)
    {
        if (map.scene == 5)
            omnisphereStep (*this);
        else
            surprise (map.autonomy == 1 ? 3 : 0, true);
    }
    // Even with the autonomy off the clock moves on, so turning it on waits for a fresh interval.
    nextAutonomy = now + (1.34 - 0.72 * (double) map.motion) * (46 + random.nextInt (61));
}

void Studio::surprise (int kind, bool automatic)
{
    if (kind >= 6 && kind <= 9)
    {
        applyMove (kind);
        return;
    }
    if (kind == 2 || kind == 3)
    {
        changeNode (*this, kind, automatic);
        return;
    }
    if (kind != 0)
        return;

    // A row whose condition fails passes on to the steps named in its branch.
    const int c = random.nextInt (100);
    if (c <= 31 && map.scene == 5)
    {
        const auto voices = unmutedOmnisphereVoices (map);
        if (! voices.empty())
        {
            const Node& voice = *map.findNode (drawFrom (random, voices));
            const PatchQuery query = voice.query;
            loadPatch (voice.p.id, query, nullptr, automatic, std::nullopt, 0);
            return;
        }
    }
    if (c <= 7)
    {
        if (! (automatic && addMakerEffect (*this)))
            newClusterOrLater (*this, c, automatic);
    }
    else if (c <= 15)
    {
        if (! (automatic && changeActivation (*this)))
            newClusterOrLater (*this, c, automatic);
    }
    else if (c <= 26)
        newClusterOrLater (*this, c, automatic);
    else if (c >= 70 && c <= 87)
    {
        if (! newSample (*this, automatic))
            linkRemoveOrCable (*this, c, automatic);
    }
    else
        linkRemoveOrCable (*this, c, automatic);
}

void Studio::applyMove (int kind)
{
    static const char* const names[] = { "Rhythm", "Quiet", "Call and response", "Dark" };
    if (kind < 6 || kind > 9)
        return;
    pushUndo();
    switch (kind)
    {
        case 6: map.density = 0.73f; map.motion = 0.76f; break;
        case 7: map.density = 0.22f; map.space = 0.85f; map.motion = 0.38f; break;
        case 8: map.density = 0.54f; map.space = 0.68f; break;
        default: map.space = 0.9f; map.motion = 0.66f; map.density = 0.4f; break;
    }

    for (auto& node : map.nodes)
    {
        auto& p = node.p;
        if (p.locked)
            continue;
        const bool rhythm = isRhythmVoice (p.kind);
        if (kind == 6 && (rhythm || p.kind == kindSubBass))
        {
            p.mute = false;
            p.activity = uniform (random, 0.57f, 0.83f);
            p.gain = uniform (random, 0.53f, 0.63f);
        }
        else if (kind == 7)
        {
            if (rhythm)
                p.gain = 0.07f;
            else if (p.kind == kindSynthPad || (p.kind == kindSampler && p.playback == 0))
            {
                p.gain = 0.72f;
                p.tone = 0.37f;
                p.mute = false;
            }
            else if (p.kind == kindFilteredNoise)
            {
                p.mute = false;
                p.gain = 0.45f;
            }
        }
        else if (kind == 8)
        {
            if (isMelodicVoice (p))
            {
                p.mute = false;
                p.gain = 0.66f;
                p.pan = p.kind == kindSoftBell ? 0.72f : 0.28f;
                p.activity = 0.72f;
                p.seed = random.nextInt (30000) + 1;
            }
            else if (rhythm)
                p.gain = 0.29f;
        }
        else if (kind == 9)
        {
            if (! isEffect (p.kind))
            {
                p.tone = uniform (random, 0.16f, 0.31f);
                if (rhythm)
                    p.gain = 0.2f;
            }
            else if (p.kind == kindStereoDelay || p.kind == kindReverb)
                p.activity = 0.73f;
        }
    }
    nextAutonomy = engine.publishedSeconds.load() + 60.0;
    commit (names[kind - 6]);
}

int Studio::rotationSlot (int cluster) const
{
    const auto found = std::lower_bound (rotationClusters.begin(), rotationClusters.end(), cluster);
    if (found == rotationClusters.end() || *found != cluster)
        return -1;
    const int n = (int) rotationClusters.size();
    const int i = (int) (found - rotationClusters.begin());
    return (n + i - rotationCounter % n) % n;
}
}
