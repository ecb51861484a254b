// Pictures of the main view for a reviewer to look at: the empty map, every starting scene,
// the binaural stage, a zoomed-out dense map and the 3-D view. They are artefacts under
// build/pictures, not golden files; the test checks only that each was written and shows a map.
#include "support/DenseMap.h"
#include "support/EngineTesting.h"
#include "support/GenerationRig.h"
#include "support/ViewTesting.h"
#include "map/Placement.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
const juce::File pictures = juce::File (KORVEL_BINARY_DIR).getChildFile ("pictures");

void save (View& view, const juce::String& name)
{
    const auto image = test::paintWhole (view);
    ASSERT_TRUE (pictures.createDirectory());
    const auto file = pictures.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << name;
    out.flush();
    EXPECT_GT (file.getSize(), 20000) << name; // a picture with a map in it, not a blank frame
}

// The first starting scene on headphones, its voices placed about the listener.
std::unique_ptr<View> binauralScene()
{
    auto view = test::makeView();
    view->studio.random.setSeed (99);
    view->studio.startScene (0, false);
    view->map->binaural = true;
    placeVoices (*view->map, view->studio.clusterIds());
    view->studio.commit ({});
    return view;
}

// A few seconds of playback, so levels, pulses and live azimuths show.
void play (View& view, double seconds)
{
    view.engine->playing = true;
    for (double done = 0.0; done < seconds; done += 512.0 / 48000.0)
        test::renderBlock (*view.engine, 512);
}
}

TEST (MapPictures, EmptyMapAndEveryStartingScene)
{
    {
        auto view = test::makeView();
        save (*view, "map-empty");
    }
    for (int scene = 0; scene < 5; ++scene)
    {
        auto view = test::makeView();
        view->studio.random.setSeed (99);
        view->studio.startScene (scene, false);
        ASSERT_FALSE (view->map->nodes.empty()) << scene;
        play (*view, 3.0);
        save (*view, "map-scene-" + juce::String (scene));
    }

    // The Omnisphere scene, on the fixture library and the in-process plug-in.
    const rig::TempFolder vst3 ("korvel-pictures-vst3");
    const rig::Vst3FolderOverride vst3Path (vst3.folder);
    ASSERT_TRUE (vst3.folder.getChildFile ("Omnisphere.vst3").createDirectory());
    auto view = test::makeView();
    view->studio.random.setSeed (99);
    view->studio.omni.root = rig::standardLibrary();
    test::FakeOmnisphereFormat::addTo (view->studio.pluginFormats);
    view->studio.probe.unavailable = true;
    view->studio.startScene (5, true);
    ASSERT_FALSE (view->map->nodes.empty());
    save (*view, "map-scene-5");
}

TEST (MapPictures, BinauralStageZoomedOutAndThreeD)
{
    {
        auto view = binauralScene();
        for (const auto& node : view->map->nodes)
            if (isInstrument (node.p.kind))
            {
                view->studio.selectedId = node.p.id;
                break;
            }
        play (*view, 3.0);
        save (*view, "map-binaural-stage");
    }
    auto view = test::makeView (1840, 1020);
    ASSERT_TRUE (test::generateDenseMap (view->studio));
    save (*view, "map-dense-fit");
    view->zoom = 0.1f;
    view->hoverPoint = { 700.0f, 500.0f };
    save (*view, "map-dense-zoomed-out");

    view->view3d = true;
    view->frame3d (0);
    save (*view, "view-3d-dense");

    auto scene = binauralScene();
    play (*scene, 3.0);
    scene->view3d = true;
    scene->frame3d (0);
    save (*scene, "view-3d-graph");
    scene->listenerMode = true;
    scene->camera.yaw = 1.3f;
    scene->frame3d (0);
    save (*scene, "view-3d-listener");
}
