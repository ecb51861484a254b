#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace korvel
{
struct LiveMap;

// One outgoing cable of a node, resolved to node indexes.
struct RouteEntry
{
    int target = -1;      // node index, -1 = the master output
    int port = 0;         // Port
    int link = 0;         // index into the map's link vector
    float amount = 0.0f;
};

// The compiled routing of one map, indexed by node index. Compiled on the message
// thread, read by the audio thread after the commit has swapped it in.
struct RoutePlan
{
    std::vector<int> order;          // processing order: sources before what they feed
    std::vector<int> feedbackLinks;  // link indexes of the cables that close a cycle
    std::vector<int> partners;       // call-and-response partner per node, or -1
    std::vector<std::vector<RouteEntry>> forward;    // Notes and Audio cables, back edges removed
    std::vector<std::vector<RouteEntry>> modulation; // ports 2 to 16
    std::vector<std::vector<RouteEntry>> feedback;   // the back edges

    // Fills an empty plan from a map.
    static void compile (RoutePlan& plan, const LiveMap& map);

    // Depth-first steps of compile; state per node: 0 unvisited, 1 on the stack, 2 done.
    void visitNode (int node, std::vector<uint8_t>& state);
    void visitCables (int node, std::vector<uint8_t>& state);
};

// Node ids of a map hashed for lookup: commits at capacity cannot afford linear searches.
struct NodeIds
{
    std::vector<std::pair<int, int>> slots; // (id, node index); index -1 = empty; open addressing
    uint32_t mask = 0;

    NodeIds() = default;
    explicit NodeIds (const LiveMap& map);
    int indexOf (int id) const; // -1 when absent; the first node on a duplicate id
};
}
