// The visuals chain headless: the audio features, the world-0 camera's independence from them, the
// 3-D view of the main view, GPU renders of all six worlds, the automatic crossfade, the render
// thread with the overlay, and the manual choice with the shuffled playlist. In film mode a
// 48-second film instead: one JPEG per frame with its sound track and session.
#include "selftest/Suites.h"
#include "engine/WavWriter.h"
#include "interface/Live.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include "visuals/GpuRenderer.h"
#include "visuals/Projector.h"
#include "visuals/Screening.h"
#include "visuals/VisualDirector.h"
#include <algorithm>
#include <memory>
#include <set>

namespace korvel
{
namespace
{
// Green bytes (the second of every B, G, R, A pixel) of a rendered frame: smallest and largest.
juce::Range<int> greenRange (const FrameResult& frame)
{
    int lowest = 255, highest = 0;
    for (size_t i = 1; i < frame.pixels.size(); i += 4)
    {
        lowest = std::min (lowest, (int) frame.pixels[i]);
        highest = std::max (highest, (int) frame.pixels[i]);
    }
    return { std::min (lowest, highest), highest };
}

// A director in the steady state on one world.
void showWorld (VisualDirector& director, int world)
{
    director.request.worldA = director.request.worldB = world;
    director.request.fade = 0.0f;
    director.crossfadeLength = director.crossfadeTime = 0.0;
}

struct VisualRun
{
    juce::File folder, report;
    bool film;
    // Released in reverse: the Screening and the renderer before the view whose Studio they use.
    std::unique_ptr<Live> live;
    std::unique_ptr<Measures> measures;
    VisualDirector director;
    std::unique_ptr<GpuRenderer> renderer;
    FrameResult frame;
    std::unique_ptr<Screening> screening;

    VisualRun (const juce::File& where, bool filmMode)
        : folder (where), report (where.getChildFile ("test.txt")), film (filmMode)
    {
    }

    void line (const juce::String& text) const { reportLine (report, text); }
    Studio& studio() { return live->studio; }
    Engine& engine() { return live->studio.engine; }
    // Renders the director's order on this thread; false leaves the error text in the report.
    bool renderFrame()
    {
        renderVisualFrame (renderer, director.request, frame, makeGlDevice);
        if (frame.error.empty())
            return true;
        line (juce::String::fromUTF8 (frame.error.c_str()));
        return false;
    }
    bool snapshot (juce::Component& component, const juce::String& name)
    {
        return measures->saveImagePng (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f),
                                          name);
    }

    int run();
    int renderFilm();
    int listenToTheMaster();
    int checkCameraIndependence();
    int snapshotTheMap();
    int renderEveryWorld();
    int dissolve();
    int renderThreadAndOverlay();
    int playlist();
};

int VisualRun::run()
{
    startReport (report, "Visuals / 0.10.1");
    live = std::make_unique<Live> (false);
    if (! live->job.succeeded)
        return 201;
    measures = std::make_unique<Measures> (studio(), report, folder);

    studio().map.binaural = true;
    studio().commit ({});
    {
        const juce::ScopedLock sl (engine().lock);
        engine().recent.prepare (engine().sampleRate.load());
    }
    engine().playing = true;
    director.sceneTime = 15.0;
    director.request.seed = 3.1f;
    director.autoAdvance = false;

    if (film)
        return renderFilm();
    for (auto check : { &VisualRun::listenToTheMaster, &VisualRun::checkCameraIndependence, &VisualRun::snapshotTheMap,
                        &VisualRun::renderEveryWorld, &VisualRun::dissolve, &VisualRun::renderThreadAndOverlay,
                        &VisualRun::playlist })
        if (const int failed = (this->*check)(); failed != 0)
            return failed;
    line ("Worker, HUD, manual selection and 70 shuffled cycles passed");
    line ("PASS");
    return 0;
}

int VisualRun::renderFilm()
{
    constexpr int frames = 1152, framesPerWorld = 192, audioFrames = 2000;
    const auto track = folder.getChildFile ("track.wav");
    if (track.exists())
        return 211;
    auto writer = createWavWriter (track, engine().sampleRate.load());
    if (writer == nullptr)
        return 212;
    director.request.frameWidth = 1280;
    director.request.frameHeight = 720;
    director.sceneTime = 4.0;
    if (! studio().saveSession (folder.getChildFile ("Film.korvel")))
        return 216;

    juce::AudioBuffer<float> audio (2, audioFrames);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.96f);
    for (int j = 0; j < frames; ++j)
    {
        if (j % framesPerWorld == 0)
        {
            const int world = j / framesPerWorld;
            line (worldNames[world]);
            director.setStyle (world, 1.66); // no crossfade onto the world already current
        }
        engine().render (audio.getArrayOfWritePointers(), 2, audioFrames);
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audioFrames))
            return 213;
        director.listen (engine(), director.request, 1.0 / 24.0);
        director.advanceClock (1.0 / 24.0);
        director.updateScene (studio().map, engine().playing.load());
        if (! renderFrame())
            return 214;
        if (! saveImage (frameImage (frame), folder.getChildFile (juce::String (j).paddedLeft ('0', 5) + ".jpg"), jpeg))
            return 215;
    }
    writer.reset();
    line ("PASS");
    return 0;
}

// Step 1: the features after 680 blocks of 480 frames, heard after every fourth block.
int VisualRun::listenToTheMaster()
{
    juce::AudioBuffer<float> audio (2, 480);
    for (int block = 0; block < 680; ++block)
    {
        engine().render (audio.getArrayOfWritePointers(), 2, audio.getNumSamples());
        if (block % 4 == 0)
        {
            director.listen (engine(), director.request, 0.04);
            director.advanceClock (0.04);
        }
    }
    const auto& order = director.request;
    line ("Level " + juce::String (order.level) + " / bass " + juce::String (order.bass) + " / mid "
          + juce::String (order.body) + " / air " + juce::String (order.air));
    return 0;
}

// Step 2: world 0's flight path follows the clock and the map, never the audio features.
int VisualRun::checkCameraIndependence()
{
    VisualDirector loud, quiet;
    for (auto* d : { &loud, &quiet })
    {
        d->sceneTime = 22.0;
        d->request.seed = 1.0f;
        d->constellation.layout (studio().map, false, true);
    }
    for (int step = 0; step < 2000; ++step)
    {
        const float x = step % 2 == 0 ? 0.0f : 1.0f;
        auto& order = loud.request;
        order.level = order.bass = order.body = order.air = x;
        loud.advanceClock (1.0 / 30.0);
        quiet.advanceClock (1.0 / 30.0);
        const auto a = loud.cameraPath (studio().map), b = quiet.cameraPath (studio().map);
        if (a.yaw != b.yaw || a.pitch != b.pitch || a.distance != b.distance || a.x != b.x || a.y != b.y || a.z != b.z)
            return 225;
    }
    line ("Flight path invariant under extreme audio modulation across 2000 steps");
    return 0;
}

// Step 3: the main view's 3-D view, graph and listener layouts, then focused at a small size.
int VisualRun::snapshotTheMap()
{
    live->setSize (1600, 970);
    live->perform ({ actionView3d, {} });
    if (! snapshot (*live, "Map0"))
        return 202;
    live->camera.yaw = 1.3f;
    live->perform ({ actionLayout, {}, 1 });
    if (! snapshot (*live, "Map1"))
        return 202;
    live->setSize (990, 650);
    live->perform ({ action3dFocus, {} });
    if (! snapshot (*live, "Map2"))
        return 202;
    return 0;
}

// Step 4: twelve frames of every world, a picture with contrast, identical under either pan.
int VisualRun::renderEveryWorld()
{
    auto& order = director.request;
    for (int world = 0; world < worldCount; ++world)
    {
        showWorld (director, world);
        const double started = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 12; ++i)
        {
            director.advanceClock (0.033);
            director.updateScene (studio().map, engine().playing.load());
            if (! renderFrame())
                return 203;
        }
        const double perFrame = (juce::Time::getMillisecondCounterHiRes() - started) / 12.0;
        const auto green = greenRange (frame);
        line (worldNames[world] + " / " + juce::String (perFrame, 2) + " ms / range " + juce::String (green.getStart())
              + " - " + juce::String (green.getEnd()));
        if (! measures->saveImagePng (frameImage (frame), "Scene" + juce::String (world)))
            return 204;
        if (green.getLength() < 32)
            return 205;

        const auto pixels = frame.pixels;
        const float pan = order.pan;
        order.pan = pan < 0.0f ? 1.0f : -1.0f;
        renderVisualFrame (renderer, order, frame, makeGlDevice);
        order.pan = pan;
        if (! frame.error.empty() || frame.pixels != pixels)
            return 226;
    }
    line ("All six renders pixel-identical under master pan changes");
    return 0;
}

// Step 5: past the scene length a 14 s crossfade starts on its own and is half-way after 7 s.
int VisualRun::dissolve()
{
    director.shuffleStyles (true);
    director.autoAdvance = true;
    director.timeInScene = 181.0;
    director.advanceClock (0.033);
    if (director.crossfadeLength <= 0.0)
        return 206;
    line ("Auto dissolve started");
    director.advanceClock (7.0);
    if (director.request.fade < 0.48f || director.request.fade > 0.52f)
        return 207;
    director.updateScene (studio().map, engine().playing.load());
    if (! renderFrame() || ! measures->saveImagePng (frameImage (frame), "Dissolve"))
        return 208;
    return 0;
}

// Step 6: a Screening's own render thread delivers a frame, shown under the overlay.
int VisualRun::renderThreadAndOverlay()
{
    screening = std::make_unique<Screening> (studio());
    auto& s = *screening;
    s.setSize (1440, 810);
    auto& d = s.director;
    showWorld (d, 0);
    d.sceneTime = 3.0;
    d.request.seed = 1.1f;
    d.listen (engine(), d.request, 0.22);
    d.advanceClock (0.03);
    d.updateScene (studio().map, engine().playing.load());
    s.projector.request (d.request);
    for (int poll = 0; poll < 5000 && ! s.projector.takeFrame (s.lastFrame, s.status); ++poll)
        juce::Thread::sleep (2);
    if (! s.lastFrame.isValid() || s.status.isNotEmpty())
        return 209;
    if (! snapshot (s, "Controls"))
        return 210;
    return 0;
}

// Step 7: world 2 chosen by hand, auto-advance back on, then 70 playlist cycles without repeats.
int VisualRun::playlist()
{
    auto& s = *screening;
    auto& d = s.director;
    s.applyCommand (2);
    s.applyCommand (visualAutoAdvance);
    if (d.request.worldB != 2 || ! d.autoAdvance)
        return 217;
    d.advanceClock (4.0);
    int previous = d.request.worldA;
    for (int cycle = 0; cycle < 70; ++cycle)
    {
        // The first cycle starts with world 2 seen and five worlds still to come.
        std::set<int> seen;
        if (cycle == 0)
            seen.insert (previous);
        const int steps = cycle == 0 ? worldCount - 1 : worldCount;
        for (int step = 0; step < steps; ++step)
        {
            d.advanceClock (d.sceneLength);
            d.advanceClock (14.0);
            const int now = d.request.worldA;
            if (now == previous || ! seen.insert (now).second)
                return 218;
            previous = now;
        }
        if (seen.size() != (size_t) worldCount)
            return 219;
    }
    return 0;
}
}

int runVisualTest (const juce::File& folder, bool film)
{
    VisualRun run (folder, film);
    return run.run();
}
}
