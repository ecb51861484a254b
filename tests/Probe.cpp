// The voice probe: the spectrum reading, the test note, the child's exit codes, real round trips
// through the built `korvel` hosting the Omnisphere stand-in, and measuring nodes with the cache.
#include "engine/Sound.h"
#include "libraries/Probe.h"
#include "map/Studio.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakePlugin.h"
#include "support/HostileSessions.h"
#include "support/StandinPlugin.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace
{
// The block counts and the cache key in these tests are worked out for this rate: 312 blocks of
// 256 samples are 1.664 s, and the key in the cache test ends in 48000. A change here has to reach
// them too.
constexpr double rate = 48000.0;

juce::File korvelExecutable() { return juce::File (KORVEL_EXECUTABLE); }

// 11 letters and 32 hexadecimal digits make 43 characters, the form the child accepts;
// ChildExitCodes shows 42 and 44 being refused.
juce::String freshPipeName() { return "KorvelProbe" + juce::Uuid().toString(); }

// The process id of the child serving this pipe, found by its command line; 0 when none.
int childPid (const juce::String& pipeName)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        // /proc files report no size, so they are read to their end rather than by their length.
        std::ifstream in (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        // The arguments are separated by zero bytes, which a std::string keeps, so the searches
        // below run across all of them. A process that has just gone, or is dead but not yet
        // collected, reads as empty and does not match.
        const std::string line ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (line.find ("--analyse-voice") != std::string::npos && line.find (pipeName.toStdString()) != std::string::npos)
            return entry.getFileName().getIntValue();
    }
    return 0;
}

// Signals one child; never a process group (kill with 0 or less would reach this test's own).
void signalChild (int pid, int signal)
{
    ASSERT_GT (pid, 0);
    ::kill (pid, signal);
}

// The unsigned subtraction stays right when the millisecond counter wraps, after about 49.7 days.
double secondsSince (juce::uint32 start) { return (juce::Time::getMillisecondCounter() - start) / 1000.0; }

//==============================================================================
TEST (Probe, SpectrumBlockReadsSineSilenceAndNonFiniteSamples)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; i runs on across
        // blocks, which keeps the sine unbroken.
        float (*sample) (int i);
        float rms, peak, centroid;
    };
    // A sine of amplitude 0.5 has an RMS of 0.354, which is -9.03 dB, and a peak of -6.02 dB. At
    // 48 kHz a 1024-point transform has bins 46.875 Hz apart, so 1500 Hz falls exactly on bin 32
    // and the centroid lands on it. Silence reads as the -96 floor with centroid 0, and samples
    // that are not finite must read the same, since one NaN let into a sum would spoil it for
    // good.
    const Case cases[] = {
        { "1500 Hz sine at 0.5", [] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * i / rate); },
          -9.03f, -6.02f, 1500.0f },
        { "silence", [] (int) { return 0.0f; }, -96.0f, -96.0f, 0.0f },
        { "non-finite", [] (int i) { return i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                       : std::numeric_limits<float>::infinity(); },
          -96.0f, -96.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Two channels are gathered apart and then folded into left. As both hold the same
        // samples, the folded RMS equals that of one channel, while the count doubles to 159744.
        SpectrumBlock left, right;
        float samples[256];
        for (int b = 0; b < 312; ++b)
        {
            for (int i = 0; i < 256; ++i)
                samples[i] = c.sample (b * 256 + i);
            left.add (samples, 256);
            right.add (samples, 256);
        }
        left.fold (right);
        EXPECT_EQ (left.count, 2 * 312 * 256) << c.what;
        const auto reading = left.reading (62, rate);
        EXPECT_EQ (reading.key, 62) << c.what;
        EXPECT_NEAR (reading.rms, c.rms, 0.01f) << c.what;
        EXPECT_NEAR (reading.peak, c.peak, 0.01f) << c.what;
        EXPECT_NEAR (reading.centroid, c.centroid, 1.0f) << c.what;
        EXPECT_EQ (reading.valid(), c.peak > -84.0f) << c.what;
    }
}

TEST (Probe, SpectrumTransformMatchesTheDiscreteFourierTransform)
{
    SpectrumBlock block;
    float x[SpectrumBlock::size];
    juce::Random random (77);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    block.add (x, SpectrumBlock::size); // the 1024th sample transforms the windowed frame

    double magnitudes = 0.0;
    for (int k : { 0, 1, 5, 37, 255, 511, 512, 700 })
    {
        // The plain sum in double precision, with the block's own window applied, because add
        // windows the samples before it transforms them. It checks the transform and takes the
        // window as given; the window's zero ends are checked on their own below.
        double re = 0.0, im = 0.0;
        for (int i = 0; i < SpectrumBlock::size; ++i)
        {
            const double angle = -2.0 * juce::MathConstants<double>::pi * k * i / SpectrumBlock::size;
            re += x[i] * (double) block.window[i] * std::cos (angle);
            im += x[i] * (double) block.window[i] * std::sin (angle);
        }
        EXPECT_NEAR (block.frame[k].re, re, 2e-3) << k;
        EXPECT_NEAR (block.frame[k].im, im, 2e-3) << k;
    }
    // Bin 0 is not part of magnitudeSum. One frame has been transformed so far, hence the sum is
    // that frame's alone.
    for (int k = 1; k <= SpectrumBlock::bins; ++k)
        magnitudes += std::hypot ((double) block.frame[k].re, (double) block.frame[k].im);
    EXPECT_NEAR (block.magnitudeSum, magnitudes, 1e-6 * magnitudes);
    EXPECT_FLOAT_EQ (block.window[0], 0.0f);
    EXPECT_FLOAT_EQ (block.window[1023], 0.0f);
}

//==============================================================================
// The test note through the in-process fake at 48 kHz: warm-up, note-on, note-off and the play
// head, for a patch that sounds and one that stays quiet and gets the doubled length.
TEST (Probe, TestNoteBlockCountsAt48kHz)
{
    struct Case
    {
        float level;
        int blocks;
    };
    // At 256 samples a block, 312 blocks are 1.664 s; a patch that gives no sound in that time is
    // held for twice as long before it is taken as silent.
    for (const auto c : { Case { 0.5f, 312 }, Case { 0.0f, 624 } })
    {
        Sound sound;
        auto fake = std::make_unique<FakePlugin>();
        auto& plugin = *fake;
        plugin.constant = c.level;
        plugin.midiLog.reserve (64);
        sound.plugin = std::move (fake);
        sound.prepare (rate, 9);
        LiveMap map;
        map.bpm = 120;

        const auto reading = probeVoice (sound, map, 62);
        // 36 blocks, 0.192 s, run before the note. The first of them carries controller 120, All
        // Sound Off, on channel 1, so the note does not start on top of an older one.
        EXPECT_EQ (plugin.blocks, 36 + c.blocks);
        ASSERT_EQ (plugin.midiLog.size(), 3u);
        const auto& soundOff = plugin.midiLog[0];
        EXPECT_EQ (soundOff.block, 0);
        EXPECT_EQ (soundOff.sample, 0);
        EXPECT_EQ (soundOff.bytes[0], 0xb0);
        EXPECT_EQ (soundOff.bytes[1], 120);
        EXPECT_EQ (soundOff.bytes[2], 0);
        const auto notes = plugin.notes();
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_TRUE (notes[0].isNoteOn());
        EXPECT_EQ (notes[0].block, 36);
        EXPECT_EQ (notes[0].note(), 62);
        EXPECT_EQ (notes[0].velocity(), 81);
        EXPECT_EQ (notes[0].channel(), 1);
        EXPECT_TRUE (notes[1].isNoteOff());
        // The note-off opens the last block instead of following it: 36 + 312 - 1 is block 347,
        // counted from 0.
        EXPECT_EQ (notes[1].block, 36 + c.blocks - 1);
        EXPECT_EQ (notes[1].sample, 0);

        // The last block plays at t = (N - 1) x 256 / rate.
        ASSERT_TRUE (plugin.hadPosition);
        const auto& position = plugin.lastPosition;
        // Time runs from the note-on, so the warm-up does not count. For 312 blocks t is 311 x 256
        // / 48000 = 1.6587 s, or 3.317 beats, still in the bar that starts at 0; for 624 blocks it
        // is 3.3227 s, or 6.645 beats, in the bar that starts at beat 4.
        const double t = (c.blocks - 1) * 256.0 / rate;
        EXPECT_TRUE (position.getIsPlaying());
        EXPECT_DOUBLE_EQ (*position.getBpm(), 120.0);
        EXPECT_DOUBLE_EQ (*position.getTimeInSeconds(), t);
        EXPECT_EQ (*position.getTimeInSamples(), (int64_t) (t * rate));
        EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 2.0 * t);
        EXPECT_DOUBLE_EQ (*position.getPpqPositionOfLastBarStart(), std::floor (2.0 * t / 4.0) * 4.0);
        EXPECT_EQ (position.getTimeSignature()->numerator, 4);

        EXPECT_EQ (reading.valid(), c.level > 0.0f);
        if (c.level > 0.0f)
        {
            EXPECT_NEAR (reading.peak, -6.02f, 0.01f);
        }
    }
}

TEST (Probe, TestNoteNeedsAPreparedInstance)
{
    Sound bare;
    LiveMap map;
    EXPECT_FALSE (probeVoice (bare, map, 62).valid());
    Sound unprepared;
    unprepared.plugin = std::make_unique<FakePlugin>();
    EXPECT_EQ (probeVoice (unprepared, map, 62).key, -1);
}

//==============================================================================
TEST (Probe, RequestAndReplyLayouts)
{
    // The byte order shows in the first field: 0x01020304 is sent as 4, 3, 2, 1, lowest byte
    // first. Note and tempo follow at 4 and 8, bytes 12 to 15 are zero, and the rate is a double
    // at 16, so encode has to clear the gap for the comparison to hold.
    const ProbeRequest request { 0x01020304u, 62, 88, 44100.0 };
    const auto bytes = request.encode();
    const unsigned char expected[24] = { 4, 3, 2, 1, 62, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0x80, 0x88, 0xe5, 0x40 };
    EXPECT_EQ (std::memcmp (bytes.data(), expected, 24), 0);
    const auto back = ProbeRequest::decode (bytes.data());
    EXPECT_EQ (back.stateBytes, request.stateBytes);
    EXPECT_EQ (back.note, 62);
    EXPECT_EQ (back.tempo, 88);
    EXPECT_EQ (back.rate, 44100.0);

    const ProbeReading reading { 62, -20.5f, -3.25f, 812.0f };
    const auto reply = encodeReading (reading);
    const unsigned char head[4] = { 62, 0, 0, 0 };
    EXPECT_EQ (std::memcmp (reply.data(), head, 4), 0);
    float peak;
    std::memcpy (&peak, reply.data() + 8, 4);
    EXPECT_EQ (peak, -3.25f);
    const auto decoded = decodeReading (reply.data());
    EXPECT_EQ (decoded.key, 62);
    EXPECT_EQ (decoded.rms, -20.5f);
    EXPECT_EQ (decoded.peak, -3.25f);
    EXPECT_EQ (decoded.centroid, 812.0f);
}

// Every way the child refuses to work, run side by side. The VST3 folder is empty, so a request
// that passes every check ends in exit 6: that is how the accepted limits show.
TEST (Probe, ChildExitCodes)
{
    korvel::test::TempFolder emptyVst3 ("korvel-probe-vst3");
    // Has to be set before the children start, as they inherit the environment at that moment.
    korvel::test::ScopedEnvironment vst3Path ("KORVEL_VST3_PATH", emptyVst3.folder.getFullPathName());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const juce::String hex = juce::Uuid().toString();

    struct Case
    {
        juce::String what;
        juce::String name;       // empty: a fresh pipe is made for the child
        bool pipe = true;
        ProbeRequest request;
        int stateSent = 0;       // bytes written after the request
        int code = 0;
        juce::MemoryBlock state {}; // what those bytes are (zeros when empty)
    };
    // The element is not closed, and 0xc3 opens a two-byte UTF-8 character whose second byte is
    // not there.
    const auto unreadable = korvel::test::wrappedState ("<VST3PluginState>\xc3");
    const auto unreadableBytes = (int) unreadable.getSize();
    // Exit 2 stands for a bad or absent pipe name, 3 for a pipe that cannot be opened, 4 for a
    // refused request or state, and 5 for a state that ends early. The limits are tested from both
    // sides: notes 12 to 104, tempo 45 to 165, rates 8000 to 384000 Hz. NaN needs a case of its
    // own because any < or > with it is false, so a check written as two rejections would let it
    // through.
    std::vector<Case> cases = {
        { "42 characters", "KorvelProbe" + hex.dropLastCharacters (1), false, {}, 0, 2 },
        { "44 characters", "KorvelProbe" + hex + "0", false, {}, 0, 2 },
        { "other prefix", "KorvelProbo" + hex, false, {}, 0, 2 },
        { "not hexadecimal", "KorvelProbe" + hex.dropLastCharacters (1) + "g", false, {}, 0, 2 },
        { "no name", "", false, {}, 0, 2 },
        { "no such pipe", "KorvelProbe" + hex, false, {}, 0, 3 },
        { "0 state bytes", {}, true, { 0, 62, 88, rate }, 0, 4 },
        { "state above 64 MiB", {}, true, { ProbeRequest::maxStateBytes + 1, 62, 88, rate }, 0, 4 },
        { "note 11", {}, true, { 8, 11, 88, rate }, 8, 4 },
        { "note 105", {}, true, { 8, 105, 88, rate }, 8, 4 },
        { "tempo 44", {}, true, { 8, 62, 44, rate }, 8, 4 },
        { "tempo 166", {}, true, { 8, 62, 166, rate }, 8, 4 },
        { "rate 7999", {}, true, { 8, 62, 88, 7999.0 }, 8, 4 },
        { "rate 384001", {}, true, { 8, 62, 88, 384001.0 }, 8, 4 },
        { "rate NaN", {}, true, { 8, 62, 88, nan }, 8, 4 },
        { "upper limits", {}, true, { 8, 104, 165, 384000.0 }, 8, 6 },
        { "lower limits", {}, true, { 8, 12, 45, 8000.0 }, 8, 6 },
        { "short state", {}, true, { 100, 62, 88, rate }, 50, 5 },
        { "state the host cannot read", {}, true, { (uint32_t) unreadableBytes, 62, 88, rate }, unreadableBytes, 4,
          unreadable },
    };

    struct Run
    {
        juce::NamedPipe pipe;
        juce::ChildProcess process;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (auto& c : cases)
    {
        auto run = std::make_unique<Run>();
        juce::StringArray arguments { korvelExecutable().getFullPathName(), "--analyse-voice" };
        if (c.pipe)
        {
            c.name = freshPipeName();
            // The pipe exists before the process starts, so the child's attempt to open it cannot
            // come too early.
            ASSERT_TRUE (run->pipe.createNewPipe (c.name, true)) << c.what;
        }
        if (c.name.isNotEmpty())
            arguments.add (c.name);
        ASSERT_TRUE (run->process.start (arguments, 0)) << c.what;
        // All children are started first and are written to and awaited in later loops, so their
        // waits overlap instead of adding up.
        runs.push_back (std::move (run));
    }
    for (size_t i = 0; i < cases.size(); ++i)
    {
        if (! cases[i].pipe)
            continue;
        const auto head = cases[i].request.encode();
        EXPECT_EQ (runs[i]->pipe.write (head.data(), ProbeRequest::bytes, 5000), ProbeRequest::bytes) << cases[i].what;
        if (cases[i].stateSent > 0)
        {
            // A child that refuses the request exits before reading the state, so the write may fail.
            const juce::MemoryBlock state = cases[i].state.isEmpty() ? juce::MemoryBlock ((size_t) cases[i].stateSent, true)
                                                                     : cases[i].state;
            const int written = runs[i]->pipe.write (state.getData(), cases[i].stateSent, 2000);
            // Children that end with 5 or 6 get as far as the state, so there the whole write must
            // succeed. For "short state" that is 50 bytes of the 100 announced, and the child is
            // left waiting for the rest.
            if (cases[i].code != 4)
            {
                EXPECT_EQ (written, cases[i].stateSent) << cases[i].what;
            }
        }
    }
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_TRUE (runs[i]->process.waitForProcessToFinish (10000)) << cases[i].what;
        EXPECT_EQ ((int) runs[i]->process.getExitCode(), cases[i].code) << cases[i].what;
    }
}

//==============================================================================
// The stand-in installed as Omnisphere, hosted here as the parent's instance, a generated library
// to splice patches from, and a probe whose child is the built `korvel`.
struct ProbeStandin : ::testing::Test
{
    StandinFolder vst3;
    juce::File libraryFolder = fixture::freshFolder ("korvel-probe-library");
    OmniLibrary library;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Separate from instance: the parent's instance merely supplies states, and the sound is
    // measured in the child's own copy of the plug-in.
    Probe probe;

    void SetUp() override
    {
        ASSERT_TRUE (vst3.ready()) << "stand-in not built: " << builtStandin().getFullPathName();
        fixture::Container container;
        container.library = "Ambient Dreams";
        auto patch = [] (const char* name, float brightness, float level)
        {
            fixture::Patch p;
            p.category = "Pads";
            p.subcategory = "Pads Warm";
            p.name = name;
            p.brightness = brightness;
            p.level = level;
            return p;
        };
        // The first two share their level and differ in brightness, which the centroid has to
        // show; Mute has level 0 and gives a successful exchange with a silent reading.
        container.patches = { patch ("Glass Dawn", 0.95f, 0.8f), patch ("Felt Dusk", 0.05f, 0.8f),
                              patch ("Mute", 0.5f, 0.0f) };
        ASSERT_TRUE (fixture::writeContainer (libraryFolder, container));
        library.root = libraryFolder;
        library.scan();
        ASSERT_EQ (library.patches.size(), 3u);
        juce::String error;
        instance = vst3.load (rate, 256, &error);
        ASSERT_NE (instance, nullptr) << error;
        probe.executable = korvelExecutable();
    }

    void TearDown() override
    {
        // gtest calls this after a failed SetUp as well. Stopping the probe first keeps a child
        // from outliving the test.
        probe.stop();
        libraryFolder.deleteRecursively();
    }

    // The parent's instance's state with the named patch spliced in.
    juce::MemoryBlock stateOf (const juce::String& name)
    {
        juce::String status;
        const auto* patch = library.uniquePatchNamed (name);
        // Not a fatal assertion, because those need a function returning void; the empty block
        // returned below is then refused by analyse.
        EXPECT_NE (patch, nullptr) << name;
        if (patch == nullptr)
            return {};
        EXPECT_TRUE (library.loadOmnispherePatch (*instance, *patch, status)) << status;
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    // A first exchange, so that a child serves the pipe.
    void startServing()
    {
        ASSERT_TRUE (probe.analyse (stateOf ("Glass Dawn"), 62, 88, rate).valid());
        ASSERT_TRUE (probe.process.isRunning());
    }
};

TEST_F (ProbeStandin, RoundTripMeasuresThePatchTheStateHolds)
{
    const auto bright = probe.analyse (stateOf ("Glass Dawn"), 62, 88, rate);
    ASSERT_TRUE (bright.valid());
    EXPECT_FALSE (probe.unavailable);
    EXPECT_EQ (bright.key, 62);
    EXPECT_GT (bright.peak, -30.0f);
    EXPECT_LT (bright.peak, 0.0f);
    EXPECT_LT (bright.rms, bright.peak);

    // The same child serves the next requests, each with its own state and note.
    const auto dark = probe.analyse (stateOf ("Felt Dusk"), 50, 120, rate);
    ASSERT_TRUE (dark.valid());
    EXPECT_EQ (dark.key, 50);
    EXPECT_GT (dark.centroid, 100.0f);
    EXPECT_LT (dark.centroid * 1.5f, bright.centroid);

    const auto again = probe.analyse (stateOf ("Glass Dawn"), 62, 88, rate);
    // Exact equality: the child must start each measurement from the same point, with nothing left
    // from the patch in between.
    EXPECT_EQ (again.rms, bright.rms);
    EXPECT_EQ (again.peak, bright.peak);
    EXPECT_EQ (again.centroid, bright.centroid);

    const auto silent = probe.analyse (stateOf ("Mute"), 62, 88, rate);
    EXPECT_EQ (silent.peak, -96.0f);
    EXPECT_EQ (silent.centroid, 0.0f);
    EXPECT_FALSE (silent.valid());
    // Silence is a result and not a failure, so the probe stays in use.
    EXPECT_FALSE (probe.unavailable);

    // The child never sees the pipe close: stopping ends it by force after the wait.
    const auto pipeName = probe.pipe.getName();
    ASSERT_GT (childPid (pipeName), 0);
    const auto start = juce::Time::getMillisecondCounter();
    probe.stop();
    EXPECT_LT (secondsSince (start), (Probe::stopWait + 1000) / 1000.0);
    EXPECT_FALSE (probe.process.isRunning());
    EXPECT_EQ (childPid (pipeName), 0);
}

TEST_F (ProbeStandin, HungChildIsStoppedWithinTheReplyTimeOut)
{
    startServing();
    const auto state = stateOf ("Glass Dawn");
    // A stopped process stays alive with its end of the pipe open, so the parent sees neither an
    // exit nor a reply and has to run into its time-out. The state was fetched before, which keeps
    // that work out of the measured time.
    signalChild (childPid (probe.pipe.getName()), SIGSTOP);

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (probe.analyse (state, 62, 88, rate).key, -1);
    const double waited = secondsSince (start);
    EXPECT_GE (waited, Probe::replyTimeout / 1000.0);
    EXPECT_LT (waited, (Probe::requestTimeout + Probe::stateTimeout + Probe::replyTimeout + Probe::stopWait) / 1000.0 + 0.5);
    EXPECT_TRUE (probe.unavailable);
    EXPECT_FALSE (probe.process.isRunning());
    EXPECT_EQ (childPid (probe.pipe.getName()), 0);

    // While unavailable nothing is tried.
    const auto next = juce::Time::getMillisecondCounter();
    EXPECT_EQ (probe.analyse (state, 62, 88, rate).key, -1);
    EXPECT_LT (secondsSince (next), 0.1);
    EXPECT_FALSE (probe.process.isRunning());
}

TEST_F (ProbeStandin, KilledChildIsReplacedBetweenExchangesAndNoticedDuringOne)
{
    startServing();
    const auto firstPipe = probe.pipe.getName();
    signalChild (childPid (firstPipe), SIGKILL);
    // Makes sure the death is over before the next request; otherwise it could fall into that
    // exchange, which is the second case below.
    ASSERT_TRUE (probe.process.waitForProcessToFinish (2000));

    // Gone between exchanges: the next one starts a new child on a new pipe.
    EXPECT_TRUE (probe.analyse (stateOf ("Glass Dawn"), 62, 88, rate).valid());
    EXPECT_NE (probe.pipe.getName(), firstPipe);

    // Killed while it measures: the parent gives up at once instead of at the time-out.
    const int pid = childPid (probe.pipe.getName());
    ASSERT_GT (pid, 0);
    // Stopped first so that it cannot answer within the 300 ms before the kill, which therefore
    // lands while the parent waits.
    signalChild (pid, SIGSTOP);
    const auto state = stateOf ("Glass Dawn");
    std::thread killer ([pid] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); signalChild (pid, SIGKILL); });
    const auto start = juce::Time::getMillisecondCounter();
    const auto reading = probe.analyse (state, 62, 88, rate);
    const double waited = secondsSince (start);
    // Joined before anything can leave the test: destroying a thread that is still joinable ends
    // the program.
    killer.join();
    EXPECT_EQ (reading.key, -1);
    // Milliseconds over 2000 give half the time-out in seconds.
    EXPECT_LT (waited, Probe::replyTimeout / 2000.0);
    EXPECT_TRUE (probe.unavailable);
}

TEST_F (ProbeStandin, ChildEndsOnABadRequestAndTheParentStopsWaiting)
{
    startServing();
    const auto state = stateOf ("Glass Dawn");
    const auto start = juce::Time::getMillisecondCounter();
    // Note 11 is one below the lowest accepted, so the child exits with 4 without replying, and
    // the parent must notice the exit.
    EXPECT_EQ (probe.analyse (state, 11, 88, rate).key, -1);
    EXPECT_LT (secondsSince (start), Probe::replyTimeout / 2000.0);
    EXPECT_TRUE (probe.unavailable);
    EXPECT_FALSE (probe.process.isRunning());
}

TEST (Probe, EmptyOrOversizedStateIsNeverSent)
{
    Probe probe;
    probe.executable = korvelExecutable();
    EXPECT_EQ (probe.analyse ({}, 62, 88, rate).key, -1);
    // One byte over the limit that the child enforces too. The parent refuses both blocks itself,
    // and as no child failed, unavailable stays false.
    EXPECT_EQ (probe.analyse (juce::MemoryBlock (ProbeRequest::maxStateBytes + 1), 62, 88, rate).key, -1);
    EXPECT_FALSE (probe.process.isRunning());
    EXPECT_FALSE (probe.unavailable);
}

//==============================================================================
// A Studio with one Omnisphere node whose instance is the in-process fake: no child can measure
// it, so anything these cases return comes without an exchange.
struct MeasureRig
{
    Studio studio;
    Node node;
    // Does not own the fake; it dangles once a case resets the node's plugin.
    FakePlugin* plugin = nullptr;

    MeasureRig()
    {
        node = studio.newNode (9);
        auto fake = std::make_unique<FakePlugin>();
        plugin = fake.get();
        node.sound->plugin = std::move (fake);
        node.sound->displayName = "Glass Dawn";
        node.bank = "Ambient Dreams";
        node.category = "Pads";
        node.detail = "Pads Warm";
        // A value to look for afterwards: probeColour takes it once a call gets far enough to
        // store it.
        studio.map.palette.colour = 0.7f;
        studio.probe.executable = korvelExecutable();
    }
};

TEST (Probe, MeasurePatchRefusalsAndCacheHitsStartNoChild)
{
    // The two readings differ in each field, so the checks tell a cache hit from a node left
    // alone.
    const ProbeReading cached { 62, -18.0f, -5.0f, 900.0f };
    const ProbeReading previous { 50, -30.0f, -12.0f, 400.0f };
    struct Case
    {
        const char* what;
        void (*change) (MeasureRig&);
        bool forced, result;
        ProbeReading expected;
        bool colourStored;
    };
    // The refusals come before the cache is looked at: with audition off the entry would match,
    // yet the result is false and the colour is not stored. forced does not help a sampler or a
    // node without a plug-in. In the last case octave 1 moves the note from 62 to 74, so the cache
    // misses; the colour is stored although nothing is measured.
    const Case cases[] = {
        { "cache hit", [] (MeasureRig&) {}, false, true, cached, true },
        { "cache hit while unavailable", [] (MeasureRig& r) { r.studio.probe.unavailable = true; }, false, true, cached, true },
        { "not a patch", [] (MeasureRig& r) { r.node.bank = {}; }, false, false, previous, false },
        { "a sampler", [] (MeasureRig& r) { r.node.p.kind = 8; }, true, false, previous, false },
        { "parked", [] (MeasureRig& r) { r.node.sound->plugin.reset(); }, true, false, previous, false },
        { "audition off", [] (MeasureRig& r) { r.studio.map.audition = false; }, false, false, previous, false },
        { "unavailable, other note", [] (MeasureRig& r) { r.studio.probe.unavailable = true; r.node.p.octave = 1; },
          false, false, previous, true },
    };
    for (const auto& c : cases)
    {
        MeasureRig rig;
        // The last three parts are the note, the tempo and the rate, so this entry matches as long
        // as a new Studio's map gives note 62 at tempo 88.
        rig.studio.trimCache["Ambient Dreams|Pads|Pads Warm|Glass Dawn|62|88|48000"] = cached;
        rig.node.p.setReading (previous);
        c.change (rig);
        EXPECT_EQ (rig.studio.measurePatch (rig.node, rig.studio.map, c.forced), c.result) << c.what;
        const auto now = rig.node.p;
        EXPECT_EQ (now.key, c.expected.key) << c.what;
        EXPECT_EQ (now.rms, c.expected.rms) << c.what;
        EXPECT_EQ (now.peak, c.expected.peak) << c.what;
        EXPECT_EQ (now.centroid, c.expected.centroid) << c.what;
        EXPECT_EQ (now.probeColour, c.colourStored ? 0.7f : NodeParams().probeColour) << c.what;
        EXPECT_FALSE (rig.studio.probe.process.isRunning()) << c.what;
        EXPECT_EQ (rig.studio.trimCache.size(), 1u) << c.what;
    }
}

// Measuring through the real child: forced measurements retry after a failure and are not
// cached, unforced ones are, and a reading that is not valid leaves the node as it was.
TEST_F (ProbeStandin, MeasurePatchThroughTheChild)
{
    Studio studio;
    studio.probe.executable = korvelExecutable();
    Node node = studio.newNode (9);
    // The instance moves into the node, so stateOf must not be used from here on; splice below
    // does the loading.
    node.sound->plugin = std::move (instance);
    node.bank = "Ambient Dreams";
    node.category = "Pads";
    node.detail = "Pads Warm";
    juce::String status;
    auto splice = [&] (const char* name)
    {
        ASSERT_TRUE (library.loadOmnispherePatch (*node.sound->plugin, *library.uniquePatchNamed (name), status));
        // The cache key contains this name, so it has to change together with the patch.
        node.sound->displayName = name;
    };
    splice ("Glass Dawn");

    studio.probe.unavailable = true;
    EXPECT_FALSE (studio.measurePatch (node, studio.map, false));
    EXPECT_FALSE (studio.probe.process.isRunning());
    EXPECT_EQ (node.p.key, -1);

    // Forced: tries again, measures, caches nothing.
    ASSERT_TRUE (studio.measurePatch (node, studio.map, true));
    EXPECT_FALSE (studio.probe.unavailable);
    EXPECT_TRUE (node.hasOmniAnalysis());
    EXPECT_EQ (node.p.key, auditionNote (studio.map, node));
    EXPECT_TRUE (studio.trimCache.empty());
    const auto measured = node.p.reading();

    // Unforced: measured and cached; the next unforced call reads the cache.
    node.p.setReading ({});
    ASSERT_TRUE (studio.measurePatch (node, studio.map, false));
    ASSERT_EQ (studio.trimCache.size(), 1u);
    EXPECT_EQ (studio.trimCache.begin()->second.centroid, measured.centroid);
    node.p.setReading ({});
    // Rules out an exchange, so a correct centroid must come from the cache.
    studio.probe.unavailable = true;
    EXPECT_TRUE (studio.measurePatch (node, studio.map, false));
    EXPECT_EQ (node.p.centroid, measured.centroid);

    // Forced while the child that failed still runs: nothing is tried, the node keeps its reading.
    splice ("Felt Dusk");
    EXPECT_FALSE (studio.measurePatch (node, studio.map, true));
    EXPECT_EQ (node.p.centroid, measured.centroid);
    EXPECT_EQ (studio.trimCache.size(), 1u);
}

//==============================================================================
TEST (Probe, AuditionNoteTable)
{
    enum Upstream { none, generator, generatorThenTranspose, otherCluster, levelCable };
    struct Case
    {
        const char* what;
        const char* category;
        int octave, globalOctave;
        bool bassLock;
        Upstream upstream;
        int note;
    };
    // The root is 2, so pads start from 62 and bass and drums from 38, and an octave adds 12.
    // Results are folded by octaves into 12 to 104: 62 + 5 x 12 = 122 comes down past 110 to 98,
    // and 38 - 4 x 12 = -10 goes up past 2 to 14. A generator in the same cluster, cabled to input
    // 0, replaces that start: octave 2 and root 2 give 24 + 2 = 26. Six degrees up in mode 0 are
    // ten semitones, hence 36.
    const Case cases[] = {
        { "no generator: root + 60", "Pads", 0, 0, false, none, 62 },
        { "bass: root + 36", "Bass Sounds", 0, 0, false, none, 38 },
        { "drums: root + 36", "Drums + Perc", 0, 0, false, none, 38 },
        { "octave 1", "Pads", 1, 0, false, none, 74 },
        { "octave 3 stays", "Pads", 3, 0, false, none, 98 },
        { "global octave 2 folds 122 to 98", "Pads", 3, 2, false, none, 98 },
        { "global octave -2", "Pads", 0, -2, false, none, 38 },
        { "bass with global octave", "Bass Sounds", 0, 1, false, none, 50 },
        { "bass lock keeps bass", "Bass Sounds", 0, 1, true, none, 38 },
        { "bass lock spares pads", "Pads", 0, 1, true, none, 74 },
        { "folds up from below", "Bass Sounds", -2, -2, false, none, 14 },
        { "held-bass generator", "Pads", 0, 0, false, generator, 26 },
        { "generator plus octave", "Pads", 1, 0, false, generator, 38 },
        { "generator, then transpose", "Pads", 0, 0, false, generatorThenTranspose, 36 },
        { "generator in another cluster", "Pads", 0, 0, false, otherCluster, 62 },
        { "generator on a Level cable", "Pads", 0, 0, false, levelCable, 62 },
    };
    for (const auto& c : cases)
    {
        LiveMap map;
        map.root = 2;
        map.mode = 0;
        map.globalOctave = c.globalOctave;
        map.bassLock = c.bassLock;
        Node voice;
        voice.p.id = 1;
        voice.p.kind = 9;
        voice.p.group = 1;
        voice.p.octave = c.octave;
        voice.bank = "Ambient Dreams";
        voice.category = c.category;
        map.nodes.push_back (voice);

        Node source;
        source.p.id = 2;
        source.p.kind = 14;
        source.p.sustainMode = 3; // held bass: the chord root in octave 2 at step 0
        source.p.group = c.upstream == otherCluster ? 2 : 1;
        // Shared with the copy in map.nodes, so the checks through findNode see this same Sound.
        source.sound = std::make_shared<Sound>();
        Node transpose;
        transpose.p.id = 3;
        transpose.p.kind = 25;
        transpose.p.group = 1;
        transpose.p.activity = 1.0f; // six scale degrees up
        if (c.upstream != none)
            map.nodes.push_back (source);
        if (c.upstream == generatorThenTranspose)
        {
            map.nodes.push_back (transpose);
            map.links.push_back ({ 2, 3, 0, 1.0f });
            map.links.push_back ({ 3, 1, 0, 1.0f });
        }
        else if (c.upstream != none)
            map.links.push_back ({ 2, 1, c.upstream == levelCable ? 3 : 0, 1.0f });

        EXPECT_EQ (auditionNote (map, map.nodes[0]), c.note) << c.what;
        if (c.upstream != none) // the run uses states of its own, never the node's Sound
        {
            const auto& played = map.findNode (2)->sound->voice;
            // These are the values of a Sound that has played nothing; events handled by the
            // node's own voice would show here.
            EXPECT_EQ (played.eventCounter, 0) << c.what;
            EXPECT_EQ (played.asleep, 1) << c.what;
            EXPECT_EQ (played.incoming.count, 0) << c.what;
        }
    }
}
}
