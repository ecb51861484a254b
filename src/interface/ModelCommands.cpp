/*
 * Carries out the view's commands on patches, layout, generation and plug-in windows, mostly by
 * calling the studio or the map code and then updating the view's own state. The open editor
 * window links back to its node through the sound it keeps alive, so followOmniPatch has to run
 * before that window is replaced or another patch is requested.
 */
#include "interface/Live.h"
#include "engine/Sound.h"
#include "map/Reflow.h"

namespace korvel
{
bool Live::generate (const Palette& palette, int mode)
{
    // Refuses while a file chooser, a menu or a running job is active; the caller learns this from
    // the false result.
    if (fileChooser != nullptr || menuOpen || job.busy)
        return false;
    followOmniPatch();
    pluginEditorWindow.reset();
    browserWindow.reset();
    dialogOpen = false;
    hoverHint.clear();
    areas.clear();
    korvel::generate (job, palette, mode);
    repaint();
    return true;
}

void Live::reflow()
{
    // The view is refitted only if the undo stack's size differs after reflowMap.
    const auto depth = studio.undoStack.size();
    reflowMap (studio);
    if (studio.undoStack.size() != depth)
        fitView (0);
    repaint();
}

void Live::followOmniPatch()
{
    if (pluginEditorWindow == nullptr || pluginEditorWindow->keptAlive == nullptr)
        return;
    for (auto& node : map->nodes)
        if (node.sound == pluginEditorWindow->keptAlive)
        {
            studio.followOmniPatch (node);
            return;
        }
}

void Live::anotherPatch()
{
    followOmniPatch();
    const Node* node = studio.selectedNode();
    if (node != nullptr && node->isOmnisphere())
        studio.anotherPatch (node->p.id, false);
    else
        openOmniBrowser();
    repaint();
}

void Live::countPaletteMatches()
{
    studio.omni.scan();
    const auto matches = korvel::countPaletteMatches (studio.omni.patches, dialogPalette);
    matchCount = matches.count;
    offeredGroups = matches.offeredGroups;
}

void Live::openPluginEditor()
{
    Node* node = studio.selectedNode();
    if (node == nullptr)
        return;
    // The id outlives the commit below, after which the node is looked up again because the old
    // pointer may no longer be valid.
    const int id = node->p.id;
    const bool parked = node->isOmnisphere() && (node->sound == nullptr || node->sound->plugin == nullptr);
    if (parked)
    {
        if (! studio.unparkOmnisphere (*node))
            return;
        studio.commit ({});
        node = map->findNode (id);
        if (node == nullptr)
            return;
    }
    if (node->sound == nullptr || node->sound->plugin == nullptr)
        return;
    followOmniPatch();
    pluginEditorWindow.reset();
    auto& plugin = *node->sound->plugin;
    juce::Component* editor = plugin.hasEditor() ? plugin.createEditorIfNeeded() : nullptr;
    // Without an editor of its own, the plug-in gets JUCE's generic one.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (plugin);
    pluginEditorWindow = std::make_unique<EditorWindow> (displayName (*node), editor, node->sound);
}
}
