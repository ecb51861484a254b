/*
 * Renders a scene through a real audio device and checks that the device's own timing drives the
 * engine. DummyJack starts a private JACK server under a fresh name, and the device manager opens
 * it with the engine as callback. The server object is built first and so outlives the device and
 * the studio. Without a usable server the test is skipped.
 */
#include "map/Studio.h"
#include "support/TempFolder.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>
#include <thread>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace korvel;

namespace
{
// A JACK server of our own with the dummy back end: real pacing, no sound card needed. It is
// ended with SIGTERM and reaped, so it leaves no entry behind in JACK's server registry.
struct DummyJack
{
    juce::String name = "korvel-" + juce::Uuid().toString().substring (0, 12);
    // Must stay below name, which it reads: members are built in this order, before the
    // constructor body spawns the server.
    test::ScopedEnvironment serverName { "JACK_DEFAULT_SERVER", name };
    pid_t pid = -1;
    bool running = false;

    DummyJack()
    {
        if (! juce::File ("/usr/bin/jackd").existsAsFile())
            return;
        const std::string serverArg = name.toStdString();
        const char* argv[] = { "jackd", "-n", serverArg.c_str(), "--no-realtime", "-d", "dummy",
                               "-r", "48000", "-p", "256", nullptr };
        if (posix_spawn (&pid, "/usr/bin/jackd", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
            return;
        juce::ChildProcess wait;
        // The outer limit of 15 s is longer than jack_wait's own 10 s, so a timeout normally
        // arrives as a non-zero exit code.
        running = wait.start (juce::StringArray { "/usr/bin/jack_wait", "-s", name, "-w", "-t", "10" })
                  && wait.waitForProcessToFinish (15000) && wait.getExitCode() == 0;
    }
    ~DummyJack()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        // Up to 50 polls of 100 ms give the server 5 s to end before SIGKILL.
        for (int tries = 0; tries < 50; ++tries)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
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
    // Removing the callback also tells the engine that its device stopped, which the last check
    // relies on.
    devices.removeAudioCallback (&studio.engine);
    devices.closeAudioDevice();

    // Paced by the device: about as much song time as wall time, and sound came out.
    EXPECT_GT (seconds, 0.8);
    // The loop sleeps 30 times 50 ms, so about 1.5 s is expected; the wide bounds allow for
    // start-up and scheduling delays.
    EXPECT_LT (seconds, 2.5);
    EXPECT_GT (loudest, 1e-4f);
    EXPECT_FALSE (studio.engine.playing.load()) << "a stopped device stops the engine";
}
