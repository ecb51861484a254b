/*
 * Keeps the ways back to an earlier state: the undo and redo stacks, the numbered snapshots and
 * the A/B mixes with their timed morph. Undo and snapshots store whole maps, while a mix stores
 * only the mix fields and writes them back into nodes that still match. Taking an undo point,
 * undoing and redoing each stop a running morph first, so that it does not go on writing into the
 * map that follows.
 */
#include "map/History.h"
#include "map/Studio.h"
#include "engine/Engine.h"
#include "engine/Sound.h"
#include <cmath>
#include <unordered_set>

namespace korvel
{
namespace
{
// Undo keeps at most this many older maps, and no more hosted Omnisphere instances alive
// (together with the current map) than the instance limit.
constexpr int undoDepth = 15;
constexpr size_t omniInstanceLimit = 30;

// The engine's published song seconds.
double songSeconds (const Engine& engine)
{
    return engine.publishedSeconds.load();
}

// Copies of a map share their Sound objects through the shared pointer, so a set of addresses
// counts an instance once however many undo entries hold it.
void addOmniInstances (const LiveMap& map, std::unordered_set<const Sound*>& instances)
{
    for (const auto& node : map.nodes)
        if (node.isOmnisphere() && node.sound != nullptr && node.sound->plugin != nullptr)
            instances.insert (node.sound.get());
}

SnapshotRow rowOf (const Node& node)
{
    SnapshotRow row { node.p.id, node.p.kind, displayName (node), {} };
    for (size_t i = 0; i < nodeMixFields.size(); ++i)
        row.values[i] = node.p.*nodeMixFields[i]->real;
    return row;
}
}

void MixSnapshot::capture (const LiveMap& map)
{
    for (size_t i = 0; i < mapMixFields.size(); ++i)
        values[i] = map.*mapMixFields[i]->real;
    rows.clear();
    for (const auto& node : map.nodes)
        if (isSoundKind (node.p.kind))
            rows.push_back (rowOf (node));
}

bool MixSnapshot::matches (const LiveMap& map) const
{
    size_t i = 0;
    for (const auto& node : map.nodes)
    {
        if (! isSoundKind (node.p.kind))
            continue;
        if (i >= rows.size())
            return false;
        const auto& row = rows[i++];
        if (row.id != node.p.id || row.kind != node.p.kind || row.label != displayName (node))
            return false;
    }
    // A map without sound nodes matches no mix, not even an empty one. Leftover rows mean that
    // captured nodes are gone, which is a mismatch too.
    return i >= 1 && i == rows.size();
}

void MixSnapshot::blend (LiveMap& map, const MixSnapshot& to, float t) const
{
    auto lerp = [t] (float a, float b) { return a + (b - a) * t; };
    for (size_t i = 0; i < mapMixFields.size(); ++i)
        map.*mapMixFields[i]->real = lerp (values[i], to.values[i]);

    // Rows pair with sound nodes by position; a map that has changed since the capture
    // (more sound nodes than rows, another node at a row's place) is never read past its rows.
    size_t i = 0;
    for (auto& node : map.nodes)
    {
        if (! isSoundKind (node.p.kind))
            continue;
        // Counted before the lock test, so a locked node still uses up its row and the nodes after
        // it stay paired.
        const size_t row = i++;
        if (row >= rows.size() || row >= to.rows.size())
            break;
        const auto& a = rows[row];
        const auto& b = to.rows[row];
        if (node.p.locked || a.id != node.p.id || b.id != node.p.id)
            continue;
        for (size_t f = 0; f < nodeMixFields.size(); ++f)
        {
            const auto& field = *nodeMixFields[f];
            float& value = node.p.*field.real;
            if (field.has (fieldMixEffectsOnly) && ! isEffect (node.p.kind))
                continue;
            if (! field.has (fieldMixTurns))
                value = lerp (a.values[f], b.values[f]);
            else if (t >= 1.0f)
                value = b.values[f];
            else // the short way round the circle
            {
                // remainder gives the signed shorter step, from -0.5 to 0.5. From 0.9 to 0.1 it is
                // 0.2 rather than -0.8, so t = 0.25 lands on 0.95. The added 1 keeps fmod's
                // argument from going negative when the step runs down past 0.
                const float d = std::remainder (b.values[f] - a.values[f], 1.0f);
                value = std::fmod (a.values[f] + 1.0f + d * t, 1.0f);
            }
        }
    }
}

void MixMorph::step (LiveMap& map, Engine& engine, double beats, bool playing)
{
    if (target == -1 || ! playing)
        return;
    const MixSnapshot& goal = target == 0 ? A : B;
    if (! goal.matches (map) || ! from.matches (map))
    {
        stop();
        return;
    }
    // A length of 0 bars or less would divide by zero: it lasts one bar.
    const double beatsLong = 4.0 * juce::jmax (1, bars);
    // With 16 bars the morph lasts 64 beats: started at beat 100, it stands at 0.5 on beat 132. A
    // beat count that falls behind the start is held at 0.
    progress = (float) juce::jlimit (0.0, 1.0, (beats - startBeat) / beatsLong);
    const float d = smoothstep (progress);
    from.blend (map, goal, d);
    const juce::ScopedLock sl (engine.lock);
    from.blend (engine.map, goal, d);
    if (progress >= 1.0f)
        stop();
}

void Studio::pushUndo()
{
    mix.stop();

    // Walk back from the newest entry; the first one past the depth or the instance limit goes,
    // with everything older.
    std::unordered_set<const Sound*> instances;
    // The present map is counted first because it is about to join the stack. If it holds 28
    // instances and the newest entry adds 2, that entry stays at 30; an older one that adds
    // another makes 31 and is dropped with everything before it.
    addOmniInstances (map, instances);
    const int count = (int) undoStack.size();
    int keep = count;
    for (int kept = 0; kept < count; ++kept)
    {
        const int index = count - 1 - kept;
        if (kept >= undoDepth)
        {
            keep = kept;
            break;
        }
        addOmniInstances (undoStack[(size_t) index], instances);
        if (instances.size() > omniInstanceLimit)
        {
            keep = kept;
            break;
        }
    }
    undoStack.erase (undoStack.begin(), undoStack.begin() + (count - keep));

    undoStack.push_back (map);
    redoStack.clear();
}

void Studio::undoRedo (bool redo)
{
    mix.stop();
    auto& source = redo ? redoStack : undoStack;
    auto& other = redo ? undoStack : redoStack;
    if (source.empty())
        return;
    // The present map goes to the opposite stack directly, because pushUndo would clear the redo
    // entries. It must be copied before the next line replaces it.
    other.push_back (map);
    map = std::move (source.back());
    source.pop_back();
    nextAutonomy = songSeconds (engine) + 60.0;
    commit (redo ? "Change restored" : "Change undone");
}

void Studio::snapshot (int slot, bool overwrite)
{
    if (slot < 0 || slot >= (int) storedMaps.size())
        return;
    const juce::String name = "Snapshot " + juce::String (slot + 1);
    auto& stored = storedMaps[(size_t) slot];
    // A slot whose map has no nodes counts as free. Saving changes nothing in the live map, so it
    // takes no undo point.
    if (stored.nodes.empty() || overwrite)
    {
        stored = map;
        status = name + " saved. Click to recall, Shift + click to overwrite";
        return;
    }
    pushUndo();
    // Recall leaves the listening volume where it is now instead of bringing back the stored one.
    const float volume = map.volume;
    map = stored;
    map.volume = volume;
    nextAutonomy = songSeconds (engine) + 60.0;
    commit (name + " recalled");
}
}
