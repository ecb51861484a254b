#pragma once
#include <map>
#include <vector>

namespace korvel
{
struct LiveMap;

// The 3-D layout of the live map: point 0 is the master, then one point per node in map order.
struct Constellation
{
    struct Point
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        int id = 0;
        int cluster = 0;
        int kind = -1;
        float level = 0.0f;
        bool silent = false;
    };

    std::vector<Point> points;
    std::map<int, int> index; // node id -> point index, 0 for the master
    float radius = 380.0f;    // graph mode's scale

    void layout (const LiveMap& map, bool listener, bool playing);
};
}
