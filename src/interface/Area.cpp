/*
 * Finds the painted region under a point and the present position of the cable a region names, so
 * a click acts on what the user saw.
 */
#include "interface/Area.h"
#include "map/document/LiveMap.h"

namespace korvel
{
bool isFreeAction (int action)
{
    return action == 1 || (action >= 21 && action <= 27) || action == 44 || action == 46 || action == 58
        || action == 68;
}

Area areaAt (const std::vector<Area>& areas, juce::Point<float> p)
{
    for (auto it = areas.rbegin(); it != areas.rend(); ++it)
        if (areaContains (it->bounds, p))
            return *it;
    return {};
}

int cablePosition (const LiveMap& map, const Area& area)
{
    const int count = (int) map.links.size();
    const bool valid = area.index >= 0 && area.index < count;
    const CableRef& c = area.cable;
    if (c.port < 0)
        return valid ? area.index : -1;
    // The index is only a first guess: another cable may sit there by now, so all three fields
    // must match.
    if (valid)
    {
        const Link& link = map.links[(size_t) area.index];
        if (link.from == c.from && link.to == c.to && link.port == c.port)
            return area.index;
    }
    return map.findLink (c.from, c.to, c.port);
}
}
