#pragma once
#include "map/Studio.h"

// The large built-in map of the render benchmarks and tests: clusters of the scenes' ten
// recipes (generator, note effect, rest, instrument, effect, modulator, note delay, follower),
// chained in a ring as a scene chains them. As in generated clusters, the modulator also moves
// the instrument's cutoff, and two clusters in five take a second effect after the first.
namespace korvel::test
{
inline void buildClusterMap (Studio& studio, int clusterCount, bool roomAndBinaural)
{
    studio.random.setSeed (583133);
    LiveMap& map = studio.map;
    for (int c = 0; c < clusterCount; ++c)
    {
        const int cluster = c + 1;
        const int instrument = studio.buildCluster (c % 10, layoutSlot (c, clusterCount), cluster, false, false);
        map.connect (studio.findInCluster (cluster, 4), instrument, portCutoff, 0.15f);
        if (c % 5 >= 2)
            continue;
        const int first = studio.findInCluster (cluster, 3);
        const int firstKind = map.findNode (first)->p.kind;
        Node second = studio.newNode (firstKind == kindReverb ? kindStereoDelay : kindReverb);
        second.p.group = cluster;
        second.p.activity = 0.44f;
        const int secondId = second.p.id;
        map.nodes.push_back (std::move (second));
        const int out = map.findLink (first, 0, portAudio);
        map.links.erase (map.links.begin() + out);
        map.connect (first, secondId, portAudio, 1.0f);
        map.connect (secondId, 0, portAudio, 1.0f);
    }
    for (int j = 1; j <= clusterCount; ++j)
        studio.chainClusters (j, j % clusterCount + 1);
    if (roomAndBinaural)
    {
        map.room = 0.5f;
        map.binaural = true;
    }
    studio.commit ({});
}
}
