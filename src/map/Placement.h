#pragma once
#include "map/document/LiveMap.h"
#include <vector>

namespace korvel
{
// Stage placement of the instruments of the listed clusters: azimuth, elevation and distance
// from their places on the map around the master.
void placeVoices (LiveMap& map, const std::vector<int>& clusters);
}
