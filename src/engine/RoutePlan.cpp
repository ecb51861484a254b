/*
 * Compiles a map's nodes and links into routing by node index. compile pairs the active
 * instruments, resolves link ids through a NodeIds hash and sorts the cables into lists per source
 * node. A depth-first walk, in which visitNode and visitCables call each other, then moves the
 * cables that close a cycle out of the forward lists and yields the processing order.
 */
#include "engine/RoutePlan.h"
#include "map/document/LiveMap.h"
#include <algorithm>

namespace korvel
{
namespace
{
uint32_t slotOf (int id, uint32_t mask)
{
    uint32_t h = (uint32_t) id * 2654435769u;
    // The mask keeps only low bits, so the high half of the product is folded into them.
    h ^= h >> 16;
    return h & mask;
}
}

NodeIds::NodeIds (const LiveMap& map)
{
    // A power of two, so that the mask can wrap the index, and at least twice the node count, so
    // that every probe meets an empty slot and ends. 20 nodes get 64 slots.
    uint32_t size = 16;
    while (size < 2 * map.nodes.size())
        size *= 2;
    mask = size - 1;
    slots.assign (size, { 0, -1 });
    for (size_t i = 0; i < map.nodes.size(); ++i)
    {
        const int id = map.nodes[i].p.id;
        uint32_t s = slotOf (id, mask);
        while (slots[s].second >= 0 && slots[s].first != id)
            s = (s + 1) & mask;
        if (slots[s].second < 0)
            slots[s] = { id, (int) i };
    }
}

int NodeIds::indexOf (int id) const
{
    // A default-constructed table has no slots to probe.
    if (slots.empty())
        return -1;
    for (uint32_t s = slotOf (id, mask);; s = (s + 1) & mask)
    {
        if (slots[s].second < 0)
            return -1;
        if (slots[s].first == id)
            return slots[s].second;
    }
}

void RoutePlan::compile (RoutePlan& plan, const LiveMap& map)
{
    const int n = (int) map.nodes.size();

    plan.partners.assign ((size_t) n, -1);
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i)
    {
        const NodeParams& p = map.nodes[(size_t) i].p;
        if (isInstrument (p.kind) && ! p.rhythmVoice && ! p.mute && p.sleep != activityAsleep
            && (p.sleep != activityVoiceRotation || p.rotationAwake))
            candidates.push_back (i);
    }
    const int count = (int) candidates.size();
    for (int c = 0; c + 1 < count; c += 2)
    {
        plan.partners[(size_t) candidates[(size_t) c]] = candidates[(size_t) c + 1];
        plan.partners[(size_t) candidates[(size_t) c + 1]] = candidates[(size_t) c];
    }
    // An odd candidate out answers the first one, whose own partner stays: nodes 2, 5 and 7 give 2
    // with 5, 5 with 2 and 7 with 2.
    if (count >= 3 && count % 2 == 1)
        plan.partners[(size_t) candidates.back()] = candidates.front();

    plan.forward.assign ((size_t) n, {});
    plan.modulation.assign ((size_t) n, {});
    plan.feedback.assign ((size_t) n, {});

    const NodeIds ids (map);
    for (size_t k = 0; k < map.links.size(); ++k)
    {
        const Link& link = map.links[k];
        const int source = ids.indexOf (link.from);
        if (source < 0)
            continue; // the model never stores such a link; a hand-made map must not crash us
        // -1 stands both for the master (link.to is 0) and for a missing node, so the forward
        // branch checks link.to again. On other ports either case drops the link.
        const int target = link.to == 0 ? -1 : ids.indexOf (link.to);
        const RouteEntry entry { target, link.port, (int) k, link.amount };
        if (link.port == portNotes || link.port == portAudio)
        {
            if (link.to != 0 && target < 0)
                continue; // a cable into nothing would otherwise reach the master
            plan.forward[(size_t) source].push_back (entry);
        }
        else if (target >= 0)
            plan.modulation[(size_t) source].push_back (entry);
    }

    std::vector<uint8_t> state ((size_t) n, 0);
    plan.order.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
        if (state[(size_t) i] == 0)
            plan.visitNode (i, state);
    // A node is appended after all it feeds, so the list is built backwards: a chain A to B to C
    // arrives as C, B, A.
    std::reverse (plan.order.begin(), plan.order.end());
}

void RoutePlan::visitNode (int node, std::vector<uint8_t>& state)
{
    // Set before the cables are followed, so that a cable leading back here, even straight from
    // this node to itself, is recognised as closing a cycle.
    state[(size_t) node] = 1;
    visitCables (node, state);
    state[(size_t) node] = 2;
    order.push_back (node);
}

void RoutePlan::visitCables (int node, std::vector<uint8_t>& state)
{
    // Entries are kept in place (compacted over the removed back edges); recursion only
    // touches other nodes' lists, so indexing stays valid.
    size_t kept = 0;
    for (size_t j = 0; j < forward[(size_t) node].size(); ++j)
    {
        const RouteEntry entry = forward[(size_t) node][j];
        if (entry.target >= 0 && state[(size_t) entry.target] == 1)
        {
            feedback[(size_t) node].push_back (entry);
            feedbackLinks.push_back (entry.link);
            continue;
        }
        if (entry.target >= 0 && state[(size_t) entry.target] == 0)
            visitNode (entry.target, state);
        // A target already done (state 2) also stays forward: it was appended earlier, so the
        // reversal puts it after this node.
        forward[(size_t) node][kept++] = entry;
    }
    forward[(size_t) node].resize (kept);
}
}
