#pragma once
#include <map>
#include <vector>

namespace korvel
{
struct LiveMap;

// The live map laid out in three dimensions, free of any view: lifted from the 2-D map
// ("graph" mode) or placed around the listener by azimuth, elevation and distance.
struct Constellation
{
    struct Point
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        int id = 0;         // node id, 0 for the master
        int cluster = 0;
        int kind = -1;      // -1 for the master
        float level = 0.0f; // 0..1
        bool silent = false;
    };

    std::vector<Point> points; // point 0 is the master, then one point per node in map order
    std::map<int, int> index;  // node id -> point index, 0 for the master
    float radius = 380.0f;     // graph mode's scale, in canvas units

    // Message thread: rebuilds points, index and radius from the map and what its sounds publish.
    void layout (const LiveMap& map, bool listener, bool playing);

    // The point of a node id; a missing id gives the master's point 0 and inserts nothing.
    int pointIndex (int id) const;
};
}
