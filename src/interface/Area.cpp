#include "interface/Area.h"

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
}
