/*
 * Covers keeping the recent master as a WAV with a session file beside it, and the file choosers,
 * session saves and recordings around it. The first tests call RecentCapture directly: exportFile
 * picks a free name and keep writes the files and returns the status text. The fixture tests drive
 * a live view, whose choosers are recorded so that a test can answer them through done. An answer
 * is posted as a message, so runPostedMessages has to follow before its effects can be seen. An
 * export then runs in the background until timerCallback collects its result.
 */
#include "support/LiveRig.h"
#include "map/RecentCapture.h"
#include <chrono>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace juce
{
// The framework's own step of its message loop (Linux): runs what is queued, false when nothing is.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Runs the messages posted so far, as the message loop would between two events.
void runPostedMessages()
{
    // Stops at the first empty poll; the limit of 100 keeps messages that post further messages
    // from looping forever.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void touch (const juce::File& file)
{
    // The content "x" lets later checks tell an untouched file from an overwritten one. A failed
    // ASSERT leaves this helper only, not the calling test.
    ASSERT_TRUE (file.replaceWithText ("x"));
}

// Plays a ramp through the engine's recent-master ring, as the audio callback would.
void play (Engine& engine, double seconds)
{
    engine.recent.prepare (engine.sampleRate.load());
    juce::AudioBuffer<float> bus (2, 256);
    const int total = (int) (engine.sampleRate.load() * seconds);
    for (int f = 0; f < total; f += 256)
    {
        // The last block may be short: 3 s at 48000 Hz are 144000 frames, which is 562 full blocks
        // and one of 128.
        const int n = std::min (256, total - f);
        for (int i = 0; i < n; ++i)
        {
            // The left channel climbs from 0 to just under 0.5 every 1000 frames while the right
            // stays constant.
            bus.setSample (0, i, 0.5f * (float) ((f + i) % 1000) / 1000.0f);
            bus.setSample (1, i, -0.25f);
        }
        engine.recent.write (bus, n);
    }
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream; true makes createReaderFor delete it if the
    // format can't be opened.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
}

TEST (RecentExportNaming, TheWavNeverLandsBesideAnOlderSession)
{
    struct Case
    {
        std::vector<const char*> existing;
        const char* chosen;
        const char* written;
    };
    // A name must be free both as .wav and as .korvel. With Set.wav and Set(2).korvel present,
    // Set.wav moves on to Set(2).wav, whose session name is taken, so the result is Set(2)
    // take.wav. A session beside the first take adds another " take".
    const Case cases[] = {
        { {}, "Set.wav", "Set.wav" },
        { {}, "Set", "Set.wav" },
        { { "Set.wav" }, "Set.wav", "Set(2).wav" },                       // the framework's sibling form
        { { "Set.wav", "Set(2).wav" }, "Set.wav", "Set(3).wav" },
        { { "Set.korvel" }, "Set.wav", "Set take.wav" },
        { { "Set.korvel", "Set take.wav" }, "Set.wav", "Set take2.wav" },
        { { "Set.korvel", "Set take.korvel" }, "Set.wav", "Set take take.wav" },
        { { "Set.wav", "Set(2).korvel" }, "Set.wav", "Set(2) take.wav" },
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        for (const char* name : c.existing)
            touch (folder / name);
        EXPECT_EQ (RecentCapture::exportFile (folder / c.chosen).getFileName(), juce::String (c.written)) << c.chosen;
    }
}

TEST (RecentExport, TwoMinutesAreWrittenAs24BitWavWithTheSessionBeside)
{
    TempFolder folder;
    RecentCapture capture;
    capture.sampleRate = 48000.0;
    // 120 s at 48000 Hz.
    capture.audio.setSize (2, 5760000);
    for (int i = 0; i < capture.audio.getNumSamples(); ++i)
    {
        // Steps of 1/32768 are exact in 24 bits, so the file can be compared with a very small
        // tolerance.
        capture.audio.setSample (0, i, (float) (i % 16384) / 32768.0f);
        // 5760000 frames are 351 blocks of 16384 plus 9216, so the right channel changes level
        // exactly where that remainder begins.
        capture.audio.setSample (1, i, i >= 5760000 - 9216 ? 0.75f : -0.5f); // the last, short chunk
    }
    capture.session = std::make_unique<juce::XmlElement> ("Korvel");
    capture.session->setAttribute ("schema", 9);

    EXPECT_EQ (capture.keep (folder / "Set.wav"), "Kept 120.0 s + session   /   Set.wav");
    const auto reader = readWav (folder / "Set.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 5760000);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // Two frames more than the remainder: indices 0 and 1 lie before the step and index 2 is the
    // first frame at 0.75. The last left sample is 9215 / 32768, about 0.281.
    juce::AudioBuffer<float> tail (2, 9216 + 2);
    reader->read (&tail, 0, tail.getNumSamples(), 5760000 - tail.getNumSamples(), true, true);
    EXPECT_NEAR (tail.getSample (1, 1), -0.5f, 1e-6f);
    EXPECT_NEAR (tail.getSample (1, 2), 0.75f, 1e-6f);
    EXPECT_NEAR (tail.getSample (0, tail.getNumSamples() - 1), (float) (5759999 % 16384) / 32768.0f, 1e-6f);
    const auto session = juce::parseXML (folder / "Set.korvel");
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getIntAttribute ("schema"), 9);

    // A second export of the same choice takes the next sibling, session and all.
    EXPECT_EQ (capture.keep (folder / "Set.wav"), "Kept 120.0 s + session   /   Set(2).wav");
    EXPECT_TRUE ((folder / "Set(2).korvel").existsAsFile());
}

TEST (RecentExport, FailuresAreReported)
{
    TempFolder folder;
    RecentCapture capture;
    capture.sampleRate = 44100.0;
    capture.audio.setSize (2, 4410);
    capture.audio.clear();
    // The parent folder does not exist and keep does not create it. The session pointer was left
    // null, which is what makes the save in the next call fail after the WAV is written.
    EXPECT_EQ (capture.keep (folder / "missing/Set.wav"), "Cannot create audio file");
    // Without its session the audio is still kept.
    EXPECT_EQ (capture.keep (folder / "Set.wav"), "WAV written, session save failed");
    EXPECT_TRUE ((folder / "Set.wav").existsAsFile());
}

namespace
{
// Each test gets a fresh folder and a live view with one node already committed, the node that the
// save test expects to read back.
struct ExportTest : ::testing::Test, LiveRig
{
    TempFolder folder;

    ExportTest()
    {
        add (0, 1);
        studio().commit ({});
    }
};
}

TEST_F (ExportTest, TheChoosersAskForTheRightFile)
{
    using Flags = juce::FileBrowserComponent::FileChooserFlags;
    // A null extension marks the open case, where the chooser starts in the documents folder
    // itself instead of proposing a dated file name.
    struct Case { int action; const char* title; const char* pattern; int flags; const char* extension; };
    const Case cases[] = {
        { actionOpenSession, "Open", "*.korvel", Flags::openMode | Flags::canSelectFiles, nullptr },
        { actionSaveSession, "Save", "*.korvel", Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting, ".korvel" },
        { actionRecord, "Save", "*.wav", Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting, ".wav" },
        { actionKeepRecent, "Save", "*.wav", Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting, ".wav" },
    };
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const juce::Time at (2026, 2, 7, 21, 5, 9); // months from 0: 7 March
    for (const auto& c : cases)
    {
        const auto choice = fileChoiceFor (c.action, at);
        EXPECT_EQ (choice.title, c.title);
        EXPECT_EQ (choice.pattern, c.pattern);
        EXPECT_EQ (choice.flags, c.flags);
        if (c.extension == nullptr)
            EXPECT_EQ (choice.start, documents);
        else
            EXPECT_EQ (choice.start, documents.getChildFile ("Korvel 2026-03-07_21-05-09" + juce::String (c.extension)));
    }

    // One chooser at a time.
    live->browse (actionSaveSession);
    // The first chooser is still unanswered, so this call adds no entry and the save request stays
    // in place.
    live->browse (actionOpenSession);
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].choice.action, actionSaveSession);
    EXPECT_NE (live->fileChooser, nullptr);
}

TEST_F (ExportTest, ASaveCopyNeverReplacesAFile)
{
    touch (folder / "Map.korvel");
    live->browse (actionSaveSession);
    // Answering merely posts the result; the chooser is held until that message has run.
    choosers[0].done (folder / "Map.korvel");
    EXPECT_NE (live->fileChooser, nullptr); // the result arrives as a message of its own
    runPostedMessages();
    EXPECT_EQ (live->fileChooser, nullptr);
    EXPECT_EQ ((folder / "Map.korvel").loadFileAsString(), "x");
    EXPECT_TRUE ((folder / "Map(2).korvel").existsAsFile());
    // The two escaped bytes are one middle dot in UTF-8, hence fromUTF8 rather than the plain
    // constructor.
    EXPECT_EQ (studio().status, juce::String::fromUTF8 ("Saved \xc2\xb7 Map(2).korvel"));

    // Opening it again gives the same map, fitted.
    live->zoom = 3.5f;
    live->fileChosen (actionOpenSession, folder / "Map(2).korvel");
    EXPECT_EQ (map().nodes.size(), 1u);
    EXPECT_LT (live->zoom, 2.41f);
}

TEST_F (ExportTest, ARecordingGoesToAFreshWavAndEndsWithItsName)
{
    touch (folder / "Take.wav");
    // Calls the handler directly, without chooser or message. "Take" gains .wav, finds Take.wav in
    // place and becomes Take(2).wav; starting to record also starts playback.
    live->fileChosen (actionRecord, folder / "Take");
    EXPECT_TRUE (live->recording);
    EXPECT_TRUE (engine().playing.load());
    EXPECT_EQ (live->recordingFile, folder / "Take(2).wav");
    EXPECT_EQ (studio().status, juce::String::fromUTF8 ("Recording \xc2\xb7 Take(2).wav"));
    // The same action while recording stops it and opens no chooser.
    live->perform ({ actionRecord, {}, 0 });
    EXPECT_FALSE (live->recording);
    EXPECT_EQ (studio().status, "WAV saved / Take(2).wav");
    EXPECT_EQ ((folder / "Take.wav").loadFileAsString(), "x");

    live->fileChosen (actionRecord, folder / "missing/Take.wav");
    EXPECT_FALSE (live->recording);
    EXPECT_EQ (studio().status, "Recording unavailable");
}

TEST_F (ExportTest, CaptureWaitsForPlayAndForTheExportBeforeIt)
{
    live->captureRecent();
    EXPECT_EQ (studio().status, "Play first to capture recent audio");
    EXPECT_TRUE (choosers.empty());
    EXPECT_EQ (live->pendingCapture, nullptr);

    // 3 s at 48000 Hz fill 144000 frames, fewer than the two minutes kept, so the capture holds
    // all of them.
    play (engine(), 3.0);
    live->captureRecent();
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].choice.action, actionKeepRecent);
    ASSERT_NE (live->pendingCapture, nullptr);
    EXPECT_EQ (live->pendingCapture->audio.getNumSamples(), 3 * 48000);

    // The pending capture blocks a second one until its chooser is answered.
    live->captureRecent(); // Ctrl + K again before choosing
    EXPECT_EQ (studio().status, "Finish the current export first");
    EXPECT_EQ (choosers.size(), 1u);

    // An empty File is how a cancelled chooser answers.
    choosers[0].done (juce::File()); // cancelled: the capture goes, a new one may start
    runPostedMessages();
    EXPECT_EQ (live->pendingCapture, nullptr);
    live->captureRecent();
    ASSERT_EQ (choosers.size(), 2u);

    choosers[1].done (folder / "Recent.wav");
    runPostedMessages();
    EXPECT_EQ (studio().status, "Writing recent master and session...");
    // The capture has left the view by now; from here exportResult marks the export as running.
    EXPECT_EQ (live->pendingCapture, nullptr);
    ASSERT_TRUE (live->exportResult.valid());
    // Blocks until the background write ends, so the timer call below finds a finished result.
    // Collecting it leaves the future invalid, ready for another export.
    live->exportResult.wait();
    live->timerCallback(); // the timer collects the result
    EXPECT_EQ (studio().status, "Kept 3.0 s + session   /   Recent.wav");
    EXPECT_FALSE (live->exportResult.valid());
    const auto reader = readWav (folder / "Recent.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 3 * 48000);
    const auto session = juce::parseXML (folder / "Recent.korvel");
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getNumChildElements() > 0, true);
}

TEST_F (ExportTest, AChoiceForAViewThatIsGoneDoesNothing)
{
    live->browse (actionSaveSession);
    live->browse (actionSaveSession);
    // Copied so that one answer can be posted before the view is destroyed and another given after
    // it.
    auto before = choosers[0].done;
    before (folder / "Early.korvel"); // posted while the view still exists
    // The first answer is still queued here. Its message runs without a view and must neither
    // write a file nor touch the destroyed object.
    live.reset();
    runPostedMessages();
    EXPECT_FALSE ((folder / "Early.korvel").exists());
    choosers[0].done (folder / "Late.korvel"); // answered after the view went
    runPostedMessages();
    EXPECT_FALSE ((folder / "Late.korvel").exists());
}
