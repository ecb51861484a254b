// TEMPORARY: stand-ins for functions that other areas provide, so that cluster generation, the
// starting scenes and the autonomy build and run before those areas are merged. Delete each
// definition when its real one arrives; nothing else refers to this file.
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "libraries/SampleLibrary.h"
#include "platform/Folders.h"
#include <algorithm>

namespace korvel
{
// Omnisphere patch choice without a plug-in: the node takes the patch's identity and a fresh
// Sound, drawing from the Studio's random generator exactly as the real loading does.
bool Studio::setOmnispherePatch (Node& node, const PatchQuery& query, const OmniPatch* patch)
{
    omni.scan();
    const bool wasOmnisphere = node.p.kind == 9 && node.bank.isNotEmpty();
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
    Node fresh = newNode (9);
    if (omniTemplate == nullptr)
        omniTemplate = fresh.sound;
    if (! wasOmnisphere)
    {
        node.p.gain = std::min (node.p.gain, 0.46f);
        node.p.param = -1;
        node.p.depth = 0.0f;
    }
    node.p.setReading ({});
    node.p.kind = 9;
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

void Studio::makeOmnisphereNode (Node& node, const PatchQuery& query, const OmniPatch& patch)
{
    node.p.setReading ({});
    node.sound = std::make_shared<Sound>();
    node.sound->filePath = folders::vst3Folder().getChildFile ("Omnisphere.vst3").getFullPathName();
    node.sound->displayName = patch.name;
    node.p.kind = 9;
    node.query = query;
    node.bank = patch.library;
    node.category = patch.category;
    node.detail = patch.subcategory;
}

// Voice probe: unavailable, so no reading.
bool Studio::measurePatch (Node&, LiveMap&, bool)
{
    return false;
}

// Omnisphere patch loading (TEMPORARY, for the autonomy until the Omnisphere library lands):
// replaces the target's patch, or adds a new Omnisphere node, as one undoable edit.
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
        copy = newNode (9);
    }
    if (! setOmnispherePatch (copy, query, patch))
        return false;
    measurePatch (copy, map, false);
    if (targetId == 0)
    {
        addNode (std::move (copy), keepSelection, position, sourceId);
        return true;
    }
    pushUndo();
    *map.findNode (targetId) = copy;
    if (! keepSelection)
        selectedId = targetId;
    commit ("Omnisphere / " + copy.bank + " / " + copy.displayName());
    return true;
}

// Another patch of the node's category (TEMPORARY, for the autonomy), weighted by the palette's colour.
bool Studio::anotherPatch (int id, bool usePalette)
{
    const Node* node = map.findNode (id);
    if (node == nullptr || node->p.kind != 9 || node->bank.isEmpty())
        return false;
    PatchQuery query = node->query;
    query.categoryFilter = node->category;
    Palette palette = map.palette;
    if (! usePalette)
    {
        palette.mask = 4095;
        palette.bank = {};
    }
    const bool paletteRules = usePalette || ! map.palette.rhythm;
    const juce::String current = node->displayName();
    omni.scan();
    auto draw = [&] (const PatchQuery& q)
    {
        return drawPatch (omni.patches, random, [&] (const OmniPatch& p) -> int64_t
        {
            if (! matchesQuery (p, q) || p.name == current)
                return 0;
            if (paletteRules && categoryGroupOf (p.category) >= 0 && ! palette.acceptsPatch (p))
                return 0;
            return patchWeight (palette.colour, p.timbre);
        });
    };
    const OmniPatch* patch = draw (query);
    if (patch == nullptr)
    {
        query.detailFilter = {};
        query.search = {};
        patch = draw (query);
    }
    if (patch == nullptr)
    {
        status = "No other matching patches in " + node->category;
        return false;
    }
    return loadPatch (id, query, patch, usePalette, std::nullopt, 0);
}
}
