/*
 * Finds the map value behind a control's area and hands out its address, so that a caller can
 * change it in place; null means there is no such value.
 */
#include "interface/Live.h"

namespace korvel
{
float* Live::controlValue (const Area& area)
{
    auto& m = *map;
    switch (area.action)
    {
        case actionVolume: return &m.volume;
        case actionDensity: return &m.density;
        case actionMotion: return &m.motion;
        case actionSpace: return &m.space;
        case actionMasterTone: return &m.masterTone;
        case actionMasterWidth: return &m.stereoWidth;
        case actionAdaptive: return &m.adaptive;
        case actionRoom: return &m.room;
        case actionDialogue: return &m.dialogue;
        case actionCableAmount:
        {
            const int j = cablePosition (m, area);
            // Points into the link list itself, so do not keep it across a change to that list.
            return j >= 0 ? &m.links[(size_t) j].amount : nullptr;
        }
        case actionBaseValue:
        {
            Node* node = studio.selectedNode();
            if (node == nullptr)
                return nullptr;
            // Rebuilt first, so the index is checked against the rows of the node selected now.
            buildInspectorRows (*node);
            return area.index >= 0 && area.index < (int) inspectorRows.size()
                       ? rowValue (m, inspectorRows[(size_t) area.index])
                       : nullptr;
        }
        default: return nullptr;
    }
}
}
