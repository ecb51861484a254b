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
            return area.index >= 0 && area.index < (int) m.links.size() ? &m.links[(size_t) area.index].amount : nullptr;
        case actionBaseValue:
        {
            Node* node = studio.selectedNode();
            if (node == nullptr)
                return nullptr;
            buildInspectorRows (*node);
            return area.index >= 0 && area.index < (int) inspectorRows.size() ? inspectorRows[(size_t) area.index].value
                                                                              : nullptr;
        }
        default: return nullptr;
    }
}
}
