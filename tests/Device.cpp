#include "map/Studio.h"
#include "support/TempFolder.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>
#include <thread>

using namespace korvel;

namespace
{
// A JACK server of our own with the dummy back end: real pacing, no sound card needed.
struct DummyJack
{
    juce::String name = "korvel-" + juce::Uuid().toString().substring (0, 12);
    juce::ChildProcess server;
    test::ScopedEnvironment serverName { "JACK_DEFAULT_SERVER", name };
    bool running = false;

    DummyJack()
    {
        if (! juce::File ("/usr/bin/jackd").existsAsFile())
            return;
        running = server.start (juce::StringArray { "/usr/bin/jackd", "-n", name, "--no-realtime", "-d", "dummy",
                                                    "-r", "48000", "-p", "256" }, 0);
        if (! running)
            return;
        juce::ChildProcess wait;
        running = wait.start (juce::StringArray { "/usr/bin/jack_wait", "-s", name, "-w", "-t", "10" })
                  && wait.waitForProcessToFinish (15000) && wait.getExitCode() == 0;
    }
    ~DummyJack()
    {
        if (server.isRunning())
            server.kill();
    }
};
}

TEST (Device, TheEngineRendersAStartingSceneThroughARealJackDevice)
{
    DummyJack jack;
    if (! jack.running)
        GTEST_SKIP() << "no JACK server could be started";

    Studio studio;
    studio.random.setSeed (583133);
    studio.startScene (0, false);

    juce::AudioDeviceManager devices;
    devices.setCurrentAudioDeviceType ("JACK", true);
    const auto error = devices.initialise (0, 2, nullptr, false);
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << error;
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);

    studio.engine.playing = true;
    devices.addAudioCallback (&studio.engine);
    float loudest = 0.0f;
    for (int tick = 0; tick < 30; ++tick)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        loudest = std::max (loudest, studio.engine.peaks[0].load());
    }
    const double seconds = studio.engine.publishedSeconds.load();
    devices.removeAudioCallback (&studio.engine);
    devices.closeAudioDevice();

    // Paced by the device: about as much song time as wall time, and sound came out.
    EXPECT_GT (seconds, 0.8);
    EXPECT_LT (seconds, 2.5);
    EXPECT_GT (loudest, 1e-4f);
    EXPECT_FALSE (studio.engine.playing.load()) << "a stopped device stops the engine";
}
