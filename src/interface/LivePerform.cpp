// Placeholder dispatcher: the transport, the audio settings, fitting, clearing, the visuals and the
// dialog's opening and closing; every other Action does nothing yet.
#include "interface/Live.h"

namespace korvel
{
void Live::perform (Area area)
{
    switch (area.action)
    {
        case actionPlay: togglePlay(); break;
        case actionAudioSettings: openAudioSettings(); break;
        case actionFitAll: fitView (0); break;
        case actionGenerateDialog: openGeneratePanel(); break;
        case actionClearMap: clearMap(); break;
        case actionVisuals: showVisuals(); break;
        case actionCloseDialog: dialogOpen = false; break;
        default: break;
    }
    repaint();
}
}
