#pragma once
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "support/GenerationRig.h"

// A map at the cluster limit for pictures and benchmarks of the main view: 96 clusters of
// complexity 1 generated from the fixture patch library, played by the in-process Omnisphere.
namespace korvel::test
{
inline bool generateDenseMap (Studio& studio, bool binaural = false)
{
    studio.omni.root = rig::standardLibrary();
    studio.random.setSeed (619);
    studio.probe.unavailable = true;
    FakeOmnisphereFormat::addTo (studio.pluginFormats);
    Palette palette;
    palette.count = maxClusters;
    palette.complexity = 1.0f;
    ClusterGenerator job { studio };
    job.start (palette, generateNewMap);
    while (job.busy)
        job.step (false);
    if (binaural)
    {
        studio.map.binaural = true;
        studio.commit ({});
    }
    return job.succeeded;
}
}
