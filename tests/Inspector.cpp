#include "interface/InspectorRow.h"
#include "interface/Live.h"
#include "interface/look/TextRecorder.h"
#include "support/PanelTesting.h"
#include <gtest/gtest.h>

using namespace korvel;

TEST (Inspector, PicturesOfTheTabs)
{
    Live live (false);
    live.setSize (1600, 900);
    for (const auto& node : live.map->nodes)
        if (isInstrument (node.p.kind))
        {
            live.studio.selectedId = node.p.id;
            break;
        }
    test::keepPicture (test::paintWhole (live), "inspector-parameters");
    live.sideTab = 1;
    test::keepPicture (test::paintWhole (live), "inspector-cables");
    live.soundPanelOpen = true;
    test::keepPicture (test::paintWhole (live), "sound-panel");
    live.soundPanelOpen = false;
    live.openGeneratePanel();
    test::keepPicture (test::paintWhole (live), "generate-dialog");
}
