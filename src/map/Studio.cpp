/*
 * Runs the model's edit protocol and the basic graph edits. An edit checks what it needs first,
 * then calls pushUndo, changes `map` and ends in commit, which refreshes the rotation flags,
 * repairs the selection and hands the map to the engine. Refused edits return before the undo
 * point, so they leave no history entry. EditScope wraps the same sequence around several changes.
 * As a cable target, id 0 is Master; as an anchor or selection it means no node.
 */
#include "map/Studio.h"
#include "engine/NotePresets.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"

namespace korvel
{
namespace
{
// A prepared hosted plug-in lets go of its resources before any Sound is destroyed,
// so that no instance is torn down while another still holds its own.
void releasePlugin (const std::shared_ptr<Sound>& sound)
{
    // Node copies in several maps can share one Sound. Zeroing preparedRate makes every later call
    // for that Sound return here, so its resources are released once.
    if (sound == nullptr || sound->plugin == nullptr || sound->preparedRate <= 0.0)
        return;
    sound->plugin->releaseResources();
    // JUCE keeps the play head as a raw pointer, so it is cleared before the object behind it can
    // go away.
    sound->plugin->setPlayHead (nullptr);
    sound->preparedRate = 0.0;
}

void releasePlugins (const LiveMap& map)
{
    for (const auto& node : map.nodes)
        releasePlugin (node.sound);
}

// Gains of the kinds Synth Pad to VST3 Effect.
constexpr float soundGains[] = { 0.71f, 0.64f, 0.6f, 0.53f, 0.62f, 0.35f, 0.48f, 0.52f, 0.56f, 0.42f,
                                 0.76f, 0.78f, 0.7f, 0.73f };
}

Studio::Studio()
{
    pluginFormats.addFormat (new juce::VST3PluginFormat());
    audioFormats.registerBasicFormats();
}

Studio::~Studio()
{
    // Playback and recording stop before the first release, so that no instance loses its
    // resources in the middle of either.
    engine.playing = false;
    engine.stopRecording();
    // The audio device is closed by now (the view closes it first), so the engine's copy is ours to touch.
    releasePlugins (engine.map);
    releasePlugins (map);
    releasePlugin (engine.crossfadeNode.sound);
    for (const auto& entry : undoStack)
        releasePlugins (entry);
    for (const auto& entry : redoStack)
        releasePlugins (entry);
    for (const auto& stored : storedMaps)
        releasePlugins (stored);
    releasePlugin (omniTemplate);
    trimCache.clear();
    probe.stop();
}

// Callers change `map` first, since everything here is derived from its current state. An empty
// text keeps the status line.
void Studio::commit (const juce::String& text)
{
    // The awake flags live in the nodes, so they must be up to date before engine.commit takes the
    // map.
    updateOmniRotation();
    // When the selected node is gone, the first Omnisphere node takes over, else the first node of
    // any kind; an empty map leaves 0.
    if (map.findNode (selectedId) == nullptr)
    {
        selectedId = 0;
        for (const auto& node : map.nodes)
            if (node.isOmnisphere())
            {
                selectedId = node.p.id;
                break;
            }
        if (selectedId == 0 && ! map.nodes.empty())
            selectedId = map.nodes.front().p.id;
    }
    engine.commit (map);
    feedbackLinks = engine.plan.feedbackLinks;
    ++revision;
    if (text.isNotEmpty())
        status = text;
}

EditScope::EditScope (Studio& owner, juce::String statusText) : studio (owner), text (std::move (statusText))
{
}

EditScope::~EditScope()
{
    if (started && ! cancelled)
        studio.commit (text);
}

LiveMap& EditScope::change()
{
    if (! started)
    {
        started = true;
        // Taken out before pushUndo so that cancel can still hand it back.
        redo = std::move (studio.redoStack);
        studio.redoStack.clear();
        studio.pushUndo();
    }
    return studio.map;
}

void EditScope::cancel()
{
    if (! started || cancelled)
        return;
    // The pop below takes the newest undo entry, so nothing else may push one while the scope is
    // open. `started` stays set: a later change() adds no undo point and the destructor commits
    // nothing.
    cancelled = true;
    studio.undoStack.pop_back();
    studio.redoStack = std::move (redo);
}

// Builds a node outside the map, which the caller adds or discards. A discarded node's id is not
// handed out again here, so gaps are normal. From nextId 0 the first id is 1, which keeps 0 free
// for Master.
Node Studio::newNode (int kind)
{
    Node node;
    node.sound = std::make_shared<Sound>();
    node.p.id = ++nextId;
    node.p.kind = kind;
    node.p.seed = random.nextInt (30000) + 1;

    auto& p = node.p;
    // The table is indexed by the kind value itself, so its order must follow the kinds.
    if (kind >= kindSynthPad && kind <= kindVst3Effect)
        p.gain = soundGains[kind];
    else if (kind >= kindChordProgression)
        p.gain = 1.0f;

    const float ambience = map.palette.ambience;
    switch (kind)
    {
        case kindSubBass: p.tone = 0.37f; break;
        case kindFmPluck: p.pan = 0.36f; break;
        case kindSoftBell: p.pan = 0.64f; break;
        case kindSampler:
            p.offset = 0.0f; p.scatter = 0.12f; p.drift = 0.17f; p.attack = 0.18f; p.release = 0.42f;
            p.playback = 1;
            break;
        case kindStereoDelay:
        case kindReverb:
            p.tone = 0.34f;
            // With ambience 0.5 a delay gets activity 0.345 and a reverb 0.45, both with span
            // 0.495.
            p.activity = (kind == kindStereoDelay ? 0.69f : 0.9f) * ambience;
            p.span = 0.79f * ambience + 0.1f;
            break;
        case kindVst3Effect: p.activity = 0.56f; break;
        case kindBassPattern: p.octave = 1; p.mono = true; break;
        case kindLowPassFilter: p.cutoff = 0.68f; p.activity = 1.0f; p.tone = 1.0f; p.gain = 0.78125f; break;
        default:
            if (isNoteEffect (kind))
                p.activity = 0.35f;
            break;
    }
    return node;
}

// Adds the node and wires it by kind: effects go behind the anchor's sound, instruments get a note
// source and a cable to Master, modulators and generators feed the anchor or its cluster, and note
// effects enter the note path. The anchor is anchorId, or the selection when that is 0.
void Studio::addNode (Node node, bool keepSelection, std::optional<juce::Point<float>> position, int anchorId)
{
    // The worst case is two nodes, an instrument and the chord node made for it. It is checked up
    // front because nothing below backs out.
    if (! hasCapacity (2, 4))
        return;
    pushUndo();

    // The anchor is read once: appending nodes below moves the vector.
    const Node* anchorNode = anchorId != 0 ? map.findNode (anchorId) : selectedNode();
    const bool hasAnchor = anchorNode != nullptr;
    const int anchor = hasAnchor ? anchorNode->p.id : 0;
    const int anchorKind = hasAnchor ? anchorNode->p.kind : kindChordProgression;
    const bool anchorLocked = hasAnchor && anchorNode->p.locked;
    const juce::Point<float> anchorAt = hasAnchor ? juce::Point<float> (anchorNode->p.x, anchorNode->p.y)
                                                  : juce::Point<float> (-260.0f, 0.0f);
    const int cluster = hasAnchor ? anchorNode->p.group : 1;

    const juce::Point<float> at = position.has_value() ? *position : freeSpot (102.0f, anchorAt);
    node.p.group = cluster;
    node.p.x = at.x;
    node.p.y = at.y;
    // These values are read before the move below, after which `node` must not be relied on.
    const int id = node.p.id;
    const int kind = node.p.kind;
    const juce::String name = displayName (node);
    const bool bassPatch = node.isOmnisphere() && categoryGroupOf (node.category) == 2;
    map.nodes.push_back (std::move (node));

    const bool anchorPlaysNotes = isNoteEffect (anchorKind) || (isInstrument (anchorKind) && anchorKind != kindFilteredNoise);
    if (isEffect (kind))
    {
        if (hasAnchor && ! anchorLocked && isSoundKind (anchorKind))
        {
            bool moved = false;
            // Splices the effect in: the anchor's audio cables now start at the effect and keep
            // their amounts, so A > Master becomes A > effect > Master.
            for (auto& link : map.links)
                if (link.from == anchor && link.port == portAudio)
                {
                    link.from = id;
                    moved = true;
                }
            map.connect (anchor, id, portAudio, 1.0f);
            if (! moved)
                map.connect (id, 0, portAudio, 1.0f);
        }
        else
        {
            map.connect (findInCluster (cluster, 2), id, portAudio, 0.34f);
            map.connect (id, 0, portAudio, 1.0f);
        }
    }
    else if (isInstrument (kind))
    {
        if (kind != kindFilteredNoise)
        {
            // The note source is the anchor if it is a note kind, else one from the cluster, else
            // a new chord node; 0 means none found yet.
            int source = isNoteKind (anchorKind) ? anchor : 0;
            if (source == 0)
                source = findInCluster (cluster, 0);
            if (source == 0)
            {
                Node chords = newNode (kindChordProgression);
                if (bassPatch)
                    applyNotePreset (chords, 0);
                else if (! map.palette.rhythm)
                    chords.p.sustainMode = 1;
                const auto spot = freeSpot (100.0f, at);
                chords.p.x = spot.x;
                chords.p.y = spot.y;
                chords.p.group = cluster;
                source = chords.p.id;
                map.nodes.push_back (std::move (chords));
            }
            map.connect (source, id, portNotes, 1.0f);
        }
        map.connect (id, 0, portAudio, 1.0f);
    }
    else if (isModulator (kind))
    {
        map.connect (id, anchor, anchorKind == kindLowPassFilter ? portCutoff : portTimbre, 0.32f);
    }
    else if (isGenerator (kind))
    {
        map.connect (id, anchorPlaysNotes ? anchor : findInCluster (cluster, 2), portNotes, 0.68f);
    }
    else if (isNoteEffect (kind))
    {
        if (hasAnchor && ! anchorLocked && isNoteKind (anchorKind))
        {
            for (auto& link : map.links)
                if (link.from == anchor && link.port == portNotes)
                    link.from = id;
            // Connected after the loop, which would otherwise turn this cable into id > id.
            map.connect (anchor, id, portNotes, 1.0f);
        }
        else if (hasAnchor && ! anchorLocked && isInstrument (anchorKind) && anchorKind != kindFilteredNoise)
        {
            // In front of an instrument the effect takes over the incoming note cables instead,
            // then feeds the instrument itself.
            for (auto& link : map.links)
                if (link.to == anchor && link.port == portNotes)
                    link.to = id;
            map.connect (id, anchor, portNotes, 1.0f);
        }
        else
        {
            map.connect (findInCluster (cluster, 0), id, portNotes, 1.0f);
            map.connect (id, anchorPlaysNotes ? anchor : findInCluster (cluster, 2), portNotes, 0.68f);
        }
    }

    if (! keepSelection)
        selectedId = id;
    commit ("Added / " + name);
}

void Studio::removeNode (int id)
{
    const Node* node = map.findNode (id);
    if (node == nullptr)
    {
        status = "Node no longer exists";
        return;
    }
    if (node->p.locked)
    {
        status = "Node is locked";
        return;
    }
    pushUndo();
    // Name and kind are copied now because the erase below invalidates `node`.
    const juce::String name = displayName (*node);
    const int kind = node->p.kind;
    // Effects and note effects are bridged; for other kinds -1 lets the cables go with the node.
    const int bridge = isEffect (kind) ? portAudio : (isNoteEffect (kind) ? portNotes : -1);

    // The bridge is built from this copy, as the next line erases the cables. Amounts of 0.8 in
    // and 0.5 out join as 0.4, and a pair leading back to its own source is skipped, so no node is
    // cabled to itself.
    const std::vector<Link> old = map.links;
    std::erase_if (map.links, [id] (const Link& link) { return link.from == id || link.to == id; });
    map.nodes.erase (map.nodes.begin() + map.indexOf (id));

    // A chain A -> node -> B becomes A -> B at the product of the two amounts.
    if (bridge >= 0)
        for (const auto& in : old)
            if (in.to == id && in.port == bridge)
                for (const auto& out : old)
                    if (out.from == id && out.port == bridge && out.to != in.from)
                        map.connect (in.from, out.to, bridge, in.amount * out.amount);
    commit ("Removed / " + name);
}

void Studio::connect (int from, int to, int port)
{
    const Node* source = map.findNode (from);
    const Node* target = to != 0 ? map.findNode (to) : nullptr;
    if (source == nullptr || (to != 0 && target == nullptr))
        return;

    const int sourceKind = source->p.kind;
    const int targetKind = target != nullptr ? target->p.kind : -1;
    // A negative port asks for a choice by kind, and the first match wins: notes into a playable
    // instrument use the note port, sound into an effect the audio port, sound into another sound
    // kind the timbre port. canConnect still judges the result.
    if (port < 0)
    {
        if (target == nullptr)
            port = isSoundKind (sourceKind) ? portAudio : portTimbre;
        else if (isNoteKind (sourceKind) && (isNoteEffect (targetKind) || (isInstrument (targetKind) && targetKind != kindFilteredNoise)))
            port = portNotes;
        else if (isSoundKind (sourceKind) && isSoundKind (targetKind))
            port = isEffect (targetKind) ? portAudio : portTimbre;
        else if (isGenerator (targetKind))
            port = portActivity;
        else
            port = targetKind == kindLowPassFilter ? portCutoff : portTimbre;
    }

    if (map.findLink (from, to, port) >= 0)
    {
        status = "Already connected";
        return;
    }
    if (! canConnect (sourceKind, targetKind, port))
    {
        status = "Incompatible ports";
        return;
    }
    if (! hasCapacity (0, 1))
        return;

    const juce::String text = displayName (*source) + " > " + (target != nullptr ? displayName (*target) : "Master")
                              + " / " + portNames[port];
    pushUndo();
    map.connect (from, to, port, port == portNotes ? 0.8f : (port == portAudio ? 0.67f : 0.4f));
    commit (text);
}

void Studio::clearMap()
{
    if (map.nodes.empty())
        return;
    pushUndo();
    // Links name nodes by id, so both lists are emptied together; commit then sets the selection
    // to 0.
    map.nodes.clear();
    map.links.clear();
    map.scene = 5;
    map.mx = 0.0f;
    map.my = 0.0f;
    commit ("Map cleared   /   Ctrl + Z to undo");
}

bool Studio::hasCapacity (int extraNodes, int extraLinks)
{
    if ((int) map.nodes.size() + extraNodes <= maxNodes && (int) map.links.size() + extraLinks <= maxLinks)
        return true;
    status = "Graph capacity reached";
    return false;
}

Node* Studio::selectedNode()
{
    // The pointer leads into map.nodes, so adding or removing nodes can invalidate it.
    return map.findNode (selectedId);
}

bool Studio::isLocked (int id) const
{
    const Node* node = map.findNode (id);
    return node != nullptr && node->p.locked;
}

bool Studio::canTakePatch (const Node& node) const
{
    if (! isInstrument (node.p.kind) || node.p.kind == kindFilteredNoise || node.p.locked)
        return false;
    // One incoming cable on a sampler port is enough to refuse. The range test needs the port
    // constants from portScanPosition to portStretch to stay consecutive.
    for (const auto& link : map.links)
        if (link.to == node.p.id && link.port >= portScanPosition && link.port <= portStretch)
            return false;
    return true;
}
}
