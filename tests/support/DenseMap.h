#pragma once
#include "map/Studio.h"

// A map at the cluster limit for pictures and benchmarks of the main view: 96 clusters of the
// scenes' built-in recipes on the new-map layout, chained in a ring as a scene chains them.
namespace korvel::test
{
inline void buildDenseMap (Studio& studio, int clusters = maxClusters, bool binaural = false)
{
    studio.random.setSeed (583133);
    for (int c = 0; c < clusters; ++c)
        studio.buildCluster (c % 10, layoutSlot (c, clusters), c + 1, false, false);
    for (int j = 1; j <= clusters; ++j)
        studio.chainClusters (j, j % clusters + 1);
    studio.map.binaural = binaural;
    studio.commit ({});
}
}
