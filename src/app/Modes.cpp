/*
 * Runs a parsed command line's mode to its end and returns the exit code, and holds the offline
 * renderer. The renderer drives a Studio without an audio device: it builds the scene, opens the
 * WAV, saves the session if asked, then pulls audio block by block, with one autonomy step after
 * each rendered second.
 */
#include "app/Modes.h"
#include "app/CrashLogs.h"
#include "selftest/Suites.h"
#include "libraries/Probe.h"
#include "engine/WavWriter.h"
#include "map/Studio.h"
#include "platform/Folders.h"
#include <iostream>

namespace korvel
{
int renderOffline (const juce::File& output, int scene, int seconds, int seed, bool session)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // The scene first: a render that cannot sound says why and leaves the output untouched,
    // instead of writing silence and reporting success.
    auto studio = std::make_unique<Studio>();
    studio->engine.workers.anyCaller = true; // no deadline here
    // Seeded before the scene starts, so whatever it draws from this generator follows from the
    // seed.
    studio->random.setSeed (seed);
    studio->startScene (scene, true);
    if (studio->map.nodes.empty())
    {
        const auto reason = studio->status.isNotEmpty() ? studio->status : juce::String ("Scene could not be built");
        std::cerr << reason.toRawUTF8() << std::endl;
        return 4;
    }

    auto writer = createWavWriter (output, rate);
    if (writer == nullptr)
        return 1;

    if (session)
    {
        // Saved before the first autonomyTick, so the session holds the scene as it started.
        const auto sessionFile = folders::freshSibling (output, "korvel");
        if (! studio->saveSession (sessionFile))
        {
            // Leave no header-only WAV behind.
            writer.reset();
            // Windows refuses to delete a file that is still open, so the writer goes first.
            output.deleteFile();
            return 3;
        }
    }

    studio->engine.playing = true;
    juce::AudioBuffer<float> buffer (2, block);
    for (int s = 0; s < seconds; ++s)
    {
        for (int offset = 0; offset < (int) rate; offset += block)
        {
            // 48000 frames make 93 blocks of 512 and a last one of 384, so each second ends
            // exactly on a block edge.
            const int m = std::min (block, (int) rate - offset);
            studio->engine.render (buffer.getArrayOfWritePointers(), 2, m);
            // Seconds left at the block's start: in a 60 s render the fade begins at s = 52, and
            // the last block runs from 0.008 to 0. A 4 s render starts inside the fade, at half
            // gain.
            const double left = seconds - s - offset / rate;
            if (left <= 8.0)
            {
                // The last eight seconds fall smoothly to silence.
                const float from = smoothstep (clamp01 ((float) (left / 8.0)));
                // Equals the next block's from, so the gain has no jumps between blocks.
                const float to = smoothstep (clamp01 ((float) ((left - m / rate) / 8.0)));
                buffer.applyGainRamp (0, m, from, to); // step per frame: (to - from) / m
            }
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, m))
                return 2;
        }
        // Paced by rendered audio, not by the clock, however fast the render runs.
        studio->autonomyTick();
    }
    studio.reset();
    // Destroying the writer completes the WAV header with the final length.
    writer.reset();
    return 0;
}

int runMode (const CommandLine& line)
{
    // Checked before the mode, so a faulty command line starts nothing.
    if (line.error.isNotEmpty())
    {
        std::cerr << line.error << std::endl;
        return 1;
    }
    switch (line.mode)
    {
        case CommandLine::analyseVoice: return runProbeProcess (line.pipeName);
        case CommandLine::render: return renderOffline (line.output, line.scene, line.seconds, line.seed, line.session);
        case CommandLine::visualTest: return runVisualTest (line.folder, false);
        case CommandLine::visualFilm: return runVisualTest (line.folder, true);
        case CommandLine::liveTest: return runLiveToolsTest (line.folder);
        case CommandLine::sculptTest: return runSculptTest (line.folder);
        case CommandLine::performanceTest:
        {
            juce::SystemStats::setApplicationCrashHandler (writePerformanceCrashLog);
            const int result = runPerformanceTest (line.report);
            // Added only after the suite has returned 0: a crash or failure leaves the report
            // without this line.
            if (result == 0)
                line.report.appendText ("Studio shutdown completed. PASS\n", false, false, "\r\n");
            return result;
        }
        case CommandLine::generateTest: return runGenerationTest (line.report);
        case CommandLine::omniTest: return runOmniTest (line.folder);
        case CommandLine::offlineTest: return runOfflineTests (line.folder, line.seconds, line.makerPlugins);
        case CommandLine::deviceTest:
        case CommandLine::denseTest:
            // They play on after initialise returns: the application starts them itself.
            std::cerr << line.command << " runs only as the program's own mode" << std::endl;
            return 1;
        case CommandLine::preview:
            juce::SystemStats::setApplicationCrashHandler (appendPreviewCrashLog);
            return runPreviewSeries (line.arguments);
        // Listed instead of a default label, so a compiler can warn about a mode that has no case.
        case CommandLine::normalStart: break;
    }
    return 0;
}
}
