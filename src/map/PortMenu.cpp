/*
 * Fills a popup with the ports that may join two nodes, recording target and port for each item.
 */
#include "map/PortMenu.h"

namespace korvel
{
void PortMenuBuilder::buildPortMenu (juce::PopupMenu& menu, int targetId, const Node& source)
{
    const Node* target = map.findNode (targetId);
    const int targetKind = target != nullptr ? target->p.kind : -1;
    for (int port = 0; port < portCount; ++port)
    {
        if (! canConnect (source.p.kind, targetKind, port))
            continue;
        targets.push_back (targetId);
        ports.push_back (port);
        const bool exists = map.findLink (source.p.id, targetId, port) >= 0;
        // The lists grow before the item is added, so ids start at 1, leaving 0 for a dismissed
        // menu. An existing link shows ticked and disabled.
        menu.addItem ((int) targets.size(), portNames[port], ! exists, exists);
    }
}
}
