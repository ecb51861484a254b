/*
 * Looks up nodes and cables by linear search and adds new cables under the routing rules. Cables
 * refer to nodes by id, so connect resolves both ends to their kinds before it asks canConnect.
 * Pointers from findNode point into the nodes vector and end when it reallocates.
 */
#include "map/document/LiveMap.h"

namespace korvel
{
Node* LiveMap::findNode (int id)
{
    for (auto& node : nodes)
        if (node.p.id == id)
            return &node;
    return nullptr;
}

const Node* LiveMap::findNode (int id) const
{
    // Casting const away is sound because the other overload only reads.
    return const_cast<LiveMap*> (this)->findNode (id);
}

int LiveMap::indexOf (int id) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].p.id == id)
            return (int) i;
    return -1;
}

int LiveMap::findLink (int from, int to, int port) const
{
    for (size_t i = 0; i < links.size(); ++i)
        if (links[i].from == from && links[i].to == to && links[i].port == port)
            return (int) i;
    return -1;
}

bool LiveMap::connect (int from, int to, int port, float amount)
{
    const Node* source = findNode (from);
    if (source == nullptr)
        return false;
    // Id 0 is the master, which has no node to look up, so -1 stands for its kind.
    int targetKind = -1;
    if (to != 0)
    {
        const Node* target = findNode (to);
        if (target == nullptr)
            return false;
        targetKind = target->p.kind;
    }
    // A repeated from, to and port is refused, and the existing cable keeps its amount.
    if ((int) links.size() >= maxLinks || findLink (from, to, port) >= 0
        || ! canConnect (source->p.kind, targetKind, port))
        return false;

    // NaN stays NaN: file readers refuse it before they get here.
    if (port <= portAudio)
        amount = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
    else
        amount = amount < -1.0f ? -1.0f : (amount > 1.0f ? 1.0f : amount);
    links.push_back ({ from, to, port, amount });
    return true;
}
}
