// Omnisphere nodes: choosing and loading their patches, following a patch picked in the
// plug-in's own editor, and the rotation that parks idle instances and wakes them again.
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/Markup.h"
#include "libraries/OmniLibrary.h"
#include "libraries/Omnisphere.h"
#include "libraries/PatchSplice.h"
#include "map/document/Vocabulary.h"
#include <algorithm>
#include <limits>

namespace korvel
{
namespace
{
constexpr double rotationSeconds = 12.0; // the window moves on, and a failed unpark waits, this long
// A playing instance whose voice activation is below this counts as faded and may be parked.
constexpr float fadedActivation = 0.002f;


bool hasInstance (const Node& node)
{
    // A parked node still has a Sound, with name and path but no plug-in, so both pointers are
    // tested.
    return node.sound != nullptr && node.sound->plugin != nullptr;
}

// The modulated parameter must name one the hosted instance has: a parked node's index came
// from a session file or another instance.
void keepValidParameter (NodeParams& p, const juce::AudioPluginInstance& instance)
{
    if (! juce::isPositiveAndBelow (p.param, instance.getParameters().size()))
        p.param = -1;
}

// A fresh node hosting the plug-in in `file` as an instrument. False, with loadFile's reason in
// the status line, when the load fails; false without a text for an effect.
bool hostInstrument (Studio& studio, Node& fresh, const juce::File& file)
{
    return studio.loadFile (fresh, file, true) && fresh.p.kind == kindVst3Instrument;
}
}

// Works on a separate fresh node and copies the result over at the end, so each failure returns
// before `node` is touched.
bool Studio::setOmnispherePatch (Node& node, const PatchQuery& query, const OmniPatch* patch)
{
    omni.scan();
    const bool wasOmnisphere = node.isOmnisphere();
    if (patch == nullptr)
    {
        const juce::String current = wasOmnisphere && node.sound != nullptr ? node.sound->displayName : juce::String();
        patch = drawPatch (omni.patches, random, [&] (const OmniPatch& p) -> int64_t
                           { return matchesQuery (p, query) && p.name != current ? 1 : 0; });
        if (patch == nullptr)
        {
            status = "No other matching Omnisphere patches";
            return false;
        }
    }

    // The fresh instance is loaded and confirmed before the map refers to it.
    Node fresh = newNode (kindVst3Instrument);
    if (! hostInstrument (*this, fresh, omnisphere::pluginFile()))
        return false;
    // The first instance hosted becomes the template, even if its patch fails to load below.
    if (omniTemplate == nullptr)
        omniTemplate = fresh.sound;
    if (! omni.loadOmnispherePatch (*fresh.sound->plugin, *patch, status))
        return false;

    // A node new to Omnisphere drops its modulated parameter, whose index belonged to another
    // sound, and has its gain capped: 0.62 becomes 0.46, while 0.3 stays.
    if (! wasOmnisphere)
    {
        node.p.gain = std::min (node.p.gain, 0.46f);
        node.p.param = -1;
        node.p.depth = 0.0f;
    }
    keepValidParameter (node.p, *fresh.sound->plugin);
    node.p.setReading ({});
    node.p.kind = kindVst3Instrument;
    node.p.autoPick = false;
    node.sound = fresh.sound;
    node.query = query;
    if (node.query.categoryFilter.isEmpty())
        node.query.categoryFilter = patch->category;
    node.bank = patch->library;
    node.category = patch->category;
    node.detail = patch->subcategory;
    node.sound->displayName = patch->name;
    return true;
}

// With no plug-in in its Sound the node counts as parked. There is no saved state either, so
// unparkOmnisphere finds the patch by the bank, category, detail and display name set here.
void Studio::makeOmnisphereNode (Node& node, const PatchQuery& query, const OmniPatch& patch)
{
    node.p.setReading ({});
    node.sound = std::make_shared<Sound>();
    node.sound->filePath = omnisphere::pluginFile().getFullPathName();
    node.sound->displayName = patch.name;
    node.p.kind = kindVst3Instrument;
    node.query = query;
    node.bank = patch.library;
    node.category = patch.category;
    node.detail = patch.subcategory;
}

// Edits a copy, so the map's node stays as it is until the patch has loaded. A new node goes
// through addNode, which makes its own undo point and commit; a replacement does both here and
// ignores `position`.
bool Studio::loadPatch (int targetId, const PatchQuery& query, const OmniPatch* patch, bool keepSelection,
                        std::optional<juce::Point<float>> position, int sourceId)
{
    Node copy;
    if (targetId != 0)
    {
        const Node* target = map.findNode (targetId);
        if (target == nullptr || ! canTakePatch (*target))
        {
            status = "Choose an unlocked instrument without sampler modulation";
            return false;
        }
        copy = *target;
    }
    else
    {
        if (! hasCapacity (2, 4))
            return false;
        copy = newNode (kindVst3Instrument);
    }

    if (! setOmnispherePatch (copy, query, patch))
        return false;
    // The new node joins its source's cluster before it is measured; addNode would set the group
    // only afterwards.
    if (targetId == 0)
        if (const Node* source = map.findNode (sourceId))
            copy.p.group = source->p.group;
    measurePatch (copy, map, false);

    if (targetId == 0)
    {
        addNode (std::move (copy), keepSelection, position, sourceId);
        return true;
    }
    pushUndo();
    Node& target = *map.findNode (targetId);
    target = std::move (copy);
    if (! keepSelection)
        selectedId = targetId;
    commit ("Omnisphere / " + target.bank + " / " + displayName (target));
    return true;
}

// Draws within the node's present category and leaves the check for locks and sampler cables to
// loadPatch. usePalette is also passed on as keepSelection, so a change by the palette leaves the
// selection alone.
bool Studio::anotherPatch (int id, bool usePalette)
{
    const Node* node = map.findNode (id);
    if (node == nullptr || ! node->isOmnisphere())
        return false;
    PatchQuery query = node->query;
    query.categoryFilter = node->category;
    const juce::String current = displayName (*node);
    const juce::String category = node->category;

    // Without the palette only its rhythm rules remain.
    Palette palette = map.palette;
    if (! usePalette)
    {
        palette.mask = 4095;
        palette.bank = {};
    }
    // Without usePalette the reduced palette is tested, and only when the map has no rhythm.
    const bool paletteRules = usePalette || ! map.palette.rhythm;

    omni.scan();
    // Captures by reference, so the second call sees the loosened query.
    auto draw = [&]
    {
        return drawPatch (omni.patches, random, [&] (const OmniPatch& p) -> int64_t
        {
            if (! matchesQuery (p, query) || p.name == current)
                return 0;
            if (paletteRules && categoryGroupOf (p.category) >= 0 && ! acceptsPatch (palette, p))
                return 0;
            return patchWeight (palette.colour, p.timbre);
        });
    };
    const OmniPatch* patch = draw();
    if (patch == nullptr)
    {
        // The second try drops the detail and search filters but keeps the category. loadPatch
        // stores this looser query in the node, so later draws start from it too.
        query.detailFilter = {};
        query.search = {};
        patch = draw();
    }
    if (patch == nullptr)
    {
        status = "No other matching patches in " + category;
        return false;
    }
    return loadPatch (id, query, patch, usePalette, std::nullopt, 0);
}

// Reads the patch name from the instance's current state and looks it up in the library. It makes
// no undo point and no commit; true tells the caller that the node changed.
bool Studio::followOmniPatch (Node& node)
{
    if (! node.isOmnisphere() || ! hasInstance (node))
        return false;
    juce::MemoryBlock componentState;
    if (readVst3State (*node.sound->plugin, componentState) == nullptr)
        return false;
    const juce::String name = statePatchName (componentState);
    if (name.isEmpty() || name == displayName (node))
        return false;
    omni.scan();
    const OmniPatch* patch = omni.uniquePatchNamed (name);
    if (patch == nullptr)
        return false;

    node.p.setReading ({});
    node.sound->displayName = name;
    node.bank = patch->library;
    node.category = patch->category;
    node.detail = patch->subcategory;
    node.query = { patch->library, patch->category, {}, {} };
    status = "Omnisphere / " + patch->category + " / " + name;
    return true;
}

//==============================================================================
// Instance rotation

void Studio::updateOmniRotation()
{
    // Omnisphere nodes alone bring a cluster into the rotation, while the flags set below go to
    // rotating nodes of every kind.
    rotationClusters.clear();
    std::vector<int> soloClusters;
    for (const auto& node : map.nodes)
    {
        if (! node.isOmnisphere())
            continue;
        if (node.p.sleep == activityVoiceRotation)
            rotationClusters.push_back (node.p.group);
        if (node.p.solo)
            soloClusters.push_back (node.p.group);
    }
    // std::unique drops only neighbouring duplicates, hence the sort: 3, 1, 3 becomes 1, 3, 3 and
    // then 1, 3.
    std::sort (rotationClusters.begin(), rotationClusters.end());
    rotationClusters.erase (std::unique (rotationClusters.begin(), rotationClusters.end()), rotationClusters.end());

    // Needs the finished list, as the slots are places in the rotation. With ten clusters, slots 0
    // to 5 are awake and 6 to 9 are not, unless the node itself or an Omnisphere node of its
    // cluster is solo.
    for (auto& node : map.nodes)
    {
        auto& p = node.p;
        if (p.sleep != activityVoiceRotation)
            continue;
        // A cluster outside the rotation (slot -1) is always awake.
        if (rotationSlot (p.group) < 6 || p.solo)
            p.rotationAwake = true;
        else
            p.rotationAwake = std::find (soloClusters.begin(), soloClusters.end(), p.group) != soloClusters.end();
    }
}

// At 30 s of engine time the next move is due at 42 s. Retry times are kept by node id and could
// otherwise hold back a node of the new map.
void Studio::resetRotation()
{
    rotationCounter = 0;
    nextRotation = engine.publishedSeconds.load() + rotationSeconds;
    rotationSchedule.clear();
}

// Returns after the first wake, failed try or parking, so one call loads at most one instance.
// Returning right after the commit also keeps the loops from running on over a map that was just
// committed.
void Studio::scheduleOmniInstances (const Sound* editorSound)
{
    const double now = engine.publishedSeconds.load();
    const bool playing = engine.playing.load();
    if (playing && ! rotationClusters.empty() && now >= nextRotation)
    {
        // The modulo wraps the window and brings the counter back into range when the cluster list
        // has shrunk. The next move counts from now, so a late call moves the window by one step
        // and does not catch up.
        rotationCounter = (rotationCounter + 1) % (int) rotationClusters.size();
        nextRotation = now + rotationSeconds;
        // Recomputes the awake flags for the new window before the loops below read them.
        commit ({});
    }

    // Wake the first parked node that should sound; nodes whose last try failed wait their turn.
    for (auto& node : map.nodes)
    {
        const auto& p = node.p;
        if (! node.isOmnisphere() || hasInstance (node) || p.sleep == activityAsleep)
            continue;
        // Slots 6 and 7 are not awake but pass this test, so their instances load ahead: when the
        // window moves on, slot 6 becomes 5 with its instance already there. From slot 8 up a node
        // stays parked.
        if (p.sleep == activityVoiceRotation && ! p.rotationAwake && rotationSlot (p.group) >= 8)
            continue;
        if (const auto retry = rotationSchedule.find (p.id); retry != rotationSchedule.end() && now < retry->second)
            continue;

        const int id = p.id;
        // A successful wake puts the earlier status text back; after a failure the reason stays in
        // the status line.
        const juce::String kept = status;
        if (! unparkOmnisphere (node))
        {
            // A failure at 30 s holds this node back until 42 s, while the next call can try
            // another one.
            rotationSchedule[id] = now + rotationSeconds;
            return;
        }
        rotationSchedule.erase (id);
        if (p.rotationAwake)
            for (auto& other : map.nodes)
                if (other.p.group == p.group && isGenerator (other.p.kind))
                    other.sound = std::make_shared<Sound>(); // its note state starts afresh
        commit ({});
        status = kept;
        return;
    }

    // Otherwise park one instance that has left the window, once it has faded while playing.
    for (auto& node : map.nodes)
    {
        // Parking uses the same limit of slot 8 as waking, so an instance loaded ahead is not
        // parked again at once. The Sound passed as editorSound keeps its instance.
        const auto& p = node.p;
        if (! node.isOmnisphere() || ! hasInstance (node) || node.sound.get() == editorSound
            || p.sleep != activityVoiceRotation || p.rotationAwake || rotationSlot (p.group) < 8)
            continue;
        if (playing && node.sound->voice.activation.load() >= fadedActivation)
            continue;
        // A new Sound takes the name, path and state. The old one is not stripped in place, as the
        // engine may still be using it.
        auto parked = std::make_shared<Sound>();
        parked->displayName = node.sound->displayName;
        parked->filePath = node.sound->filePath;
        node.sound->plugin->getStateInformation (parked->pluginState);
        // Without a state the instance's settings could not be brought back, so it is kept and the
        // next node is tried.
        if (parked->pluginState.isEmpty())
            continue;
        node.sound = std::move (parked); // the instance goes when the engine lets its Sound go
        commit ({});
        return;
    }
}

// Loads a fresh instance, then restores the saved state or, without a usable one, the library
// patch. The node changes only once that has worked, and the commit is left to the caller.
bool Studio::unparkOmnisphere (Node& node)
{
    if (! node.isOmnisphere() || hasInstance (node))
        return true;
    const juce::File file = node.sound != nullptr && node.sound->filePath.isNotEmpty()
                                ? juce::File (node.sound->filePath) : omnisphere::pluginFile();
    Node fresh = newNode (kindVst3Instrument);
    if (! hostInstrument (*this, fresh, file))
        return false;
    if (omniTemplate == nullptr)
        omniTemplate = fresh.sound;

    auto& instance = *fresh.sound->plugin;
    const juce::String name = displayName (node);
    // Points into the node's current Sound, so node.sound must not be replaced before the state
    // has been read.
    const juce::MemoryBlock* saved = node.sound != nullptr ? &node.sound->pluginState : nullptr;
    // A state the plug-in host could not read safely counts as none: the patch comes from the library.
    const bool restored = saved != nullptr && ! saved->isEmpty()
                          && saved->getSize() <= (size_t) std::numeric_limits<int>::max()
                          && markup::isSafeStateBlock (saved->getData(), saved->getSize());
    if (restored)
    {
        // JUCE takes the size as an int; the limit tested above keeps this cast from overflowing.
        instance.setStateInformation (saved->getData(), (int) saved->getSize());
    }
    else
    {
        omni.scan();
        const OmniPatch* patch = omni.findPatch (node.bank, node.category, node.detail, name);
        if (patch == nullptr)
        {
            status = "Unavailable patch / " + name;
            return false;
        }
        if (! omni.loadOmnispherePatch (instance, *patch, status))
            return false;
    }

    // loadFile named the Sound after the plug-in file, so the patch name is put back.
    fresh.sound->displayName = name;
    keepValidParameter (node.p, instance);
    node.sound = fresh.sound;
    // Runs once the node holds the new instance. A node restored from its state, or one that
    // already has an analysis, is not measured.
    if (! restored && ! node.hasOmniAnalysis())
        measurePatch (node, map, false);
    return true;
}
}
