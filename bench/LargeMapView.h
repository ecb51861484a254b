#pragma once
#include "interface/Live.h"
#include "map/ClusterGenerator.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakeOmnisphere.h"

namespace korvel::bench
{
inline const juce::File& library()
{
    static const juce::File folder = []
    {
        auto f = fixture::freshFolder ("korvel-interface-bench");
        fixture::writeLibrary (f, 720);
        return f;
    }();
    return folder;
}

// A view without audio on a generated 96-cluster map of complexity 1, playing, its timer driven by hand.
struct LargeMapView
{
    juce::ScopedJuceInitialiser_GUI juce;
    Live live { false };
    LiveMap generated;
    bool ready = false;

    LargeMapView()
    {
        live.studio.omni = {};
        live.studio.omni.root = library();
        live.studio.random.setSeed (619);
        live.studio.probe.unavailable = true;
        test::FakeOmnisphereFormat::addTo (live.studio.pluginFormats); // hosts the Omnisphere voices
        Palette palette;
        palette.count = 96;
        palette.complexity = 1.0f;
        live.job.start (palette, generateNewMap);
        while (live.job.busy)
            live.job.step (false);
        ready = live.job.succeeded;
        live.map->autonomy = 2;
        live.engine->playing = true;
        live.engine->publishedSeconds = 1000.0;
        live.soundPanelOpen = true; // the meters also copy the recent-master overview
        live.engine->recent.written = 48000 * 60;
        live.setSize (1920, 1080);
        generated = *live.map;
    }

    // A fresh start for one tick: the generated map, an empty history, the autonomy due and a
    // run that rebuilds one cluster started.
    void prepare()
    {
        if (live.job.busy)
            live.job.cancel ({});
        live.studio.map = generated;
        live.studio.undoStack.clear();
        live.studio.selectedId = generated.nodes[generated.nodes.size() / 2].p.id;
        live.studio.nextAutonomy = 0.0;
        Palette palette = generated.palette;
        palette.scope = 0;
        palette.amount = 100;
        live.job.start (palette, generateSelected);
    }
};
}
