/*
 * Checks what a Studio does with files: audio decoded into samplers, VST3 bundles hosted as
 * effects or instruments, and samples picked from the library. loadFile() changes a node the
 * caller holds, addFile() makes a node and commits it to the map, and loadRandomSample() and
 * replaceSample() choose from studio.samples, which a test must fill first. Refusals are read from
 * studio.status and by comparing the node, the map or the undo stack with their state before the
 * call. Files made by the tests live in a temporary folder, and KORVEL_VST3_PATH decides which
 * folders plug-ins may come from.
 */
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/PluginFile.h"
#include "support/AudioFiles.h"
#include "support/FakePlugin.h"
#include "support/SessionTesting.h"
#include "support/SpecialFiles.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;
using korvel::test::ScopedEnvironment;
using korvel::test::TempFolder;

namespace
{
// The same text is expected for a missing file, one that is too short, one that is not audio and
// one that is not a regular file.
const juce::String unreadable = "Unsupported or unreadable audio file";

// A studio whose sample library lives in a temporary folder (filled by the tests themselves)
// and whose VST3 folder holds the maker stand-ins.
struct StudioFilesTest : ::testing::Test
{
    // The order of these members matters. root is derived from temp, and the variable is set
    // before the Studio is built. Destruction runs the other way, so the Studio goes while the
    // folder and the variable are still there.
    TempFolder temp { "korvel-studio-files" };
    juce::File root = temp / "samples";
    ScopedEnvironment vst3 { "KORVEL_VST3_PATH", KORVEL_BINARY_DIR "/vst3" };
    Studio studio;

    StudioFilesTest()
    {
        studio.random.setSeed (11);
        root.createDirectory();
        studio.samples.root = root;
        studio.samples.indexFolder = temp / "program";
        // Marked as loaded by hand, because the tests supply the entries themselves through
        // addEntry().
        studio.samples.loaded = true;
    }

    // A short mono sine file below the library root.
    juce::File wav (const juce::String& path, int frames = 480)
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // 0.07 radians per frame at 44100 Hz is a tone of about 491 Hz, and the default 480 frames
        // last about 11 ms.
        const auto audio = korvel::test::filled (1, frames, [] (int, int i) { return 0.3f * (float) std::sin (0.07 * i); });
        // EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE (korvel::test::writeWav (file, audio, 44100.0, 16)) << path;
        return file;
    }

    // A library entry with a file behind it.
    SampleEntry& sample (const juce::String& path, int key, float length, bool loop = false)
    {
        // 64 frames are just enough to load; a test below has 63 refused. The length in the entry
        // is independent of this, so an entry may claim many seconds while its file stays tiny.
        wav (path, 64);
        SampleEntry e;
        e.path = path;
        e.key = key;
        e.length = length;
        e.loop = loop;
        e.confidence = 0.5f;
        e.harmonicity = 0.6f;
        e.brightness = 0.3f;
        e.noisiness = 0.2f;
        e.categories = "Pad";
        EXPECT_TRUE (studio.samples.addEntry (e)) << path;
        // Relies on addEntry() appending at the end. Callers change the returned entry at once,
        // before they add another.
        return studio.samples.entries.back();
    }

    // A copy of a maker stand-in under another name in `folder` (its library renamed with it).
    juce::File renamedStandin (const juce::File& folder, const juce::String& name)
    {
        const auto source = makerPluginFile ("Vendril", false);
        const auto bundle = folder.getChildFile (name + ".vst3");
        EXPECT_TRUE (source.copyDirectoryTo (bundle));
        const auto binaries = bundle.getChildFile ("Contents/x86_64-linux");
        // On Linux the library inside a VST3 bundle carries the bundle's name. With the old name
        // left in place the copy could not be loaded at all.
        EXPECT_TRUE (binaries.getChildFile ("Ostrevale Vendril.so").moveFileTo (binaries.getChildFile (name + ".so")));
        return bundle;
    }
};

// A plug-in with the given parameters, parameter i at 0.1 x (i + 1); "~" before a name makes it
// discrete, "!" not automatable.
std::unique_ptr<korvel::test::FakePlugin> withParameters (const juce::StringArray& names)
{
    korvel::test::FakePlugin::Options options;
    options.parameters.clear();
    for (int i = 0; i < names.size(); ++i)
    {
        // The marker selects a property and is cut from the name. For example "~Size", "Mix" gives
        // a discrete Size at 0.1 and a continuous Mix at 0.2.
        const bool marked = names[i].startsWithChar ('~') || names[i].startsWithChar ('!');
        options.parameters.push_back ({ marked ? names[i].substring (1) : names[i], 0.1f * (float) (i + 1),
                                        names[i].startsWithChar ('~'), ! names[i].startsWithChar ('!') });
    }
    return std::make_unique<korvel::test::FakePlugin> (options);
}
}

TEST_F (StudioFilesTest, FailedAudioLoadKeepsThePreviousSample)
{
    Node node = studio.newNode (8);
    ASSERT_TRUE (studio.loadFile (node, wav ("Keys/good.wav"), false));
    // Holding the sample here keeps it alive, so the comparisons below cannot match a new sample
    // that reuses the old address.
    const auto previous = node.sound->sample;
    ASSERT_NE (previous, nullptr);
    EXPECT_EQ (previous->audio.getNumSamples(), 480);
    EXPECT_EQ (node.sound->displayName, "good");

    const auto text = root.getChildFile ("Keys/text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    // One frame too few, no file at all, and a file with the right extension but no audio in it.
    const juce::File failures[] = { wav ("Keys/short.wav", 63), root.getChildFile ("Keys/missing.wav"), text };
    for (const auto& file : failures)
    {
        // Emptied each time, so a message left by the previous failure cannot pass for this one's.
        studio.status = {};
        EXPECT_FALSE (studio.loadFile (node, file, false)) << file.getFileName();
        EXPECT_EQ (studio.status, unreadable) << file.getFileName();
        EXPECT_EQ (node.sound->sample, previous) << file.getFileName();
        // The path and name are stored before any check, as the inspector shows what was tried.
        EXPECT_EQ (node.sound->filePath, file.getFullPathName());
        EXPECT_EQ (node.sound->displayName, file.getFileNameWithoutExtension());
        EXPECT_EQ (node.p.kind, 8);
        EXPECT_EQ (node.p.playback, 1);
    }
}

TEST_F (StudioFilesTest, LibraryEntrySettingsComeWithTheFile)
{
    // The settings themselves are the decoder's table; here: which file finds its entry.
    SampleEntry e;
    // Entry paths are relative to the library root.
    e.path = "Loops/Groove.wav";
    e.key = 57;
    e.confidence = 0.3f;
    e.cents = 20.0f;
    e.loop = true;
    e.bpm = 120;
    ASSERT_TRUE (studio.samples.addEntry (e));
    // This folder is also called samples and holds the same relative path, so a match on the end
    // of the path alone would wrongly find the entry.
    const auto outside = temp / "elsewhere/samples";
    struct Case { juce::File file; bool known; };
    // The second row differs only in case and still finds the entry. Where the file system tells
    // case apart it is a separate file, which is why the loop writes a file for each row.
    const Case cases[] = {
        { root.getChildFile ("Loops/Groove.wav"), true },
        { root.getChildFile ("LOOPS/groove.WAV"), true },
        { root.getChildFile ("Loops/Groove 2.wav"), false },
        { outside.getChildFile ("Loops/Groove.wav"), false },
    };
    for (const auto& c : cases)
    {
        c.file.getParentDirectory().createDirectory();
        ASSERT_TRUE (korvel::test::writeWav (c.file, korvel::test::filled (2, 480, [] (int, int) { return 0.1f; }),
                                                48000.0, 16));
        Node node = studio.newNode (8);
        ASSERT_TRUE (studio.loadFile (node, c.file, false)) << c.file.getFullPathName();
        const auto name = c.file.getFullPathName();
        EXPECT_EQ (node.p.rootNote, c.known ? 57 : 60) << name;
        EXPECT_EQ (node.p.tracking, true) << name;
        // A sample 20 cents sharp is tuned down: 0.5 - 20 / 200 = 0.4. Without an entry, fine
        // stays at its middle, 0.5.
        EXPECT_NEAR (node.p.fine, c.known ? 0.4f : 0.5f, 1e-6f) << name;
        // The entry's loop flag turns into playback 3 with sync on and its tempo of 120. An
        // unknown file gets playback 1, no sync and tempo 0.
        EXPECT_EQ (node.p.playback, c.known ? 3 : 1) << name;
        EXPECT_EQ (node.p.sync, c.known) << name;
        EXPECT_EQ (node.p.sourceBpm, c.known ? 120 : 0) << name;
        EXPECT_EQ (node.p.kind, 8) << name;
    }
}

TEST_F (StudioFilesTest, StandInPluginsTakeTheirKindGainAndModulatedParameter)
{
    struct Case { const char* name; bool instrument; int kind; float gain, activity; int param; float centre; const char* parameter; };
    // A VST3 Effect node starts with gain 0.73 and activity 0.56.
    const Case cases[] = {
        { "Vendril", false, 13, 0.73f, 0.56f, 1, 0.35f, "Mix" },
        { "Tamsel", false, 13, 0.73f, 0.56f, 1, 0.5f, "Flutter" },  // not the discrete "Size" before it
        { "Halvet", false, 13, 0.73f, 0.56f, 1, 0.7f, "Width" },    // not "Dry/Wet Mix"
        { "Selvik", true, 9, 0.38f, 0.61f, 0, 0.3f, "Movement" },   // no inputs: an instrument
    };
    for (const auto& c : cases)
    {
        Node node = studio.newNode (13);
        // Set away from 0.24, so that the check below proves loading has written the depth.
        node.p.depth = 0.05f;
        EXPECT_EQ (vstParameterName (node), "VST unassigned");
        ASSERT_TRUE (studio.loadFile (node, makerPluginFile (c.name, c.instrument), true)) << c.name << ": " << studio.status;
        ASSERT_NE (node.sound->plugin, nullptr) << c.name;
        EXPECT_EQ (node.sound->displayName, c.name);
        EXPECT_EQ (node.p.kind, c.kind) << c.name;
        EXPECT_FLOAT_EQ (node.p.gain, c.gain) << c.name;
        EXPECT_FLOAT_EQ (node.p.activity, c.activity) << c.name;
        EXPECT_EQ (node.p.param, c.param) << c.name;
        EXPECT_NEAR (node.p.centre, c.centre, 1e-6f) << c.name;
        EXPECT_FLOAT_EQ (node.p.depth, 0.24f) << c.name; // the maker's own depth
        EXPECT_EQ (vstParameterName (node), c.parameter) << c.name;
        EXPECT_EQ (node.sound->preparedKind, c.kind) << c.name;
        // Loading also prepares the plug-in, for the kind the node ends up with and not the 13 it
        // started as.
        EXPECT_GT (node.sound->preparedRate, 0.0) << c.name;

        // One past the last index, as a node might hold after its plug-in changed. The name lookup
        // has to check the range and fall back.
        node.p.param = (int) node.sound->plugin->getParameters().size();
        EXPECT_EQ (vstParameterName (node), "VST unassigned") << c.name;
    }
}

TEST_F (StudioFilesTest, ParameterAssignmentNeedsAnExactContinuousAutomatableName)
{
    struct Case { juce::StringArray parameters; const char* file; int param; float centre, depth; };
    // Before: param 3, centre 0.9, depth 0.1.
    const Case cases[] = {
        { { "Dry/Wet Mix", "~Size" }, "Plain.vst3", 3, 0.9f, 0.1f },
        { { "~Size", "Mix" }, "Plain.vst3", 1, 0.2f, 0.1f },
        { { "~Size", "Mix" }, "Ostrevale Plain.vst3", 1, 0.2f, 0.24f },
        { { "!Mix", "Gain", "SPREAD" }, "Plain.vst3", 2, 0.3f, 0.1f },
    };
    for (const auto& c : cases)
    {
        const auto plugin = withParameters (c.parameters);
        // Starting values that no row would assign, so an untouched field can be told from a
        // written one.
        NodeParams p;
        p.param = 3;
        p.centre = 0.9f;
        p.depth = 0.1f;
        assignModulatedParameter (p, *plugin, juce::File ("/plugins").getChildFile (c.file));
        const auto name = c.parameters.joinIntoString (",") + " in " + c.file;
        EXPECT_EQ (p.param, c.param) << name;
        EXPECT_NEAR (p.centre, c.centre, 1e-6f) << name;
        EXPECT_FLOAT_EQ (p.depth, c.depth) << name;
    }
}

TEST_F (StudioFilesTest, PluginCodeLoadsOnlyFromInsideTheVst3Folders)
{
    // A plug-in that works but lies outside the allowed folder, so the refusal can only be due to
    // its place.
    const auto elsewhere = temp / "elsewhere";
    elsewhere.createDirectory();
    const auto plain = renamedStandin (elsewhere, "Plain Vendril");

    Node node = studio.newNode (13);
    EXPECT_FALSE (studio.loadFile (node, plain, true));
    // The two escaped bytes are a middle dot in UTF-8. They need fromUTF8(), since juce::String
    // expects plain ASCII from an ordinary literal.
    EXPECT_EQ (studio.status, juce::String::fromUTF8 ("VST3 \xc2\xb7 Only plug-ins inside the VST3 folders are loaded"));
    EXPECT_EQ (node.sound->plugin, nullptr);
    EXPECT_EQ (node.p.kind, 13);
    EXPECT_EQ (node.p.param, -1);
    // As with audio, the name is stored even though the file was refused.
    EXPECT_EQ (node.sound->displayName, "Plain Vendril");
    // Climbing out of a VST3 folder is no way in.
    const juce::File standins (KORVEL_BINARY_DIR "/vst3");
    // The relative path goes up out of the folder, so the joined text begins with a VST3 folder
    // but names the bundle outside it. The directory check rules out a refusal merely because
    // nothing is there.
    const juce::File climbing (standins.getFullPathName() + "/" + plain.getRelativePathFrom (standins));
    ASSERT_TRUE (climbing.isDirectory());
    EXPECT_FALSE (studio.loadFile (node, climbing, true));
    EXPECT_EQ (node.sound->plugin, nullptr);

    // Once the user installs that folder, the same file loads, without the maker's depth.
    ScopedEnvironment installed ("KORVEL_VST3_PATH", juce::String (KORVEL_BINARY_DIR "/vst3:") + elsewhere.getFullPathName());
    ASSERT_TRUE (studio.loadFile (node, plain, true)) << studio.status;
    EXPECT_NE (node.sound->plugin, nullptr);
    EXPECT_EQ (node.p.param, 1);
    // The parameter is found by its name as before, but the bundle is no longer named after the
    // maker, so the depth stays at 0.
    EXPECT_EQ (node.p.depth, 0.0f);

    // Inside a VST3 folder but no plug-in: the previous instance goes, nothing takes its place.
    const auto broken = elsewhere.getChildFile ("Broken.vst3");
    // An empty folder with the right extension. It passes the check on its place and fails only
    // when it is to be recognised, hence the different message.
    ASSERT_TRUE (broken.createDirectory());
    EXPECT_FALSE (studio.loadFile (node, broken, true));
    EXPECT_EQ (studio.status, juce::String::fromUTF8 ("Unrecognized VST3 \xc2\xb7 Broken"));
}

// Links are judged by where they lead, for the bundle and for the binary the host loads from it.
TEST_F (StudioFilesTest, LinksDoNotLeadPluginCodeOutOfTheVst3Folders)
{
    const auto folder = temp / "vst3", elsewhere = temp / "elsewhere";
    ASSERT_TRUE (folder.createDirectory() && elsewhere.createDirectory());
    const auto rogue = renamedStandin (elsewhere, "Rogue");
    const auto installed = renamedStandin (folder, "Installed");
    // With createSymbolicLink() the object is the target and the argument is the link, so this
    // puts a Rogue.vst3 into the VST3 folder that leads to the bundle elsewhere.
    ASSERT_TRUE (rogue.createSymbolicLink (folder.getChildFile ("Rogue.vst3"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("Sub"), true));
    const auto borrowed = renamedStandin (folder, "Borrowed");
    // The bundle itself is a real folder in the right place; only the library inside it is swapped
    // for a link to the one outside. Checking the bundle alone would let it through.
    const auto binary = borrowed.getChildFile ("Contents/x86_64-linux/Borrowed.so");
    ASSERT_TRUE (binary.deleteFile());
    ASSERT_TRUE (rogue.getChildFile ("Contents/x86_64-linux/Rogue.so").createSymbolicLink (binary, true));
    // A link from the folder to itself. It shows that links are not refused as such, only those
    // that lead outside.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("Here"), true));
    // The VST3 folder may itself be reached through a link. Both sides of the comparison must then
    // be resolved, or plug-ins that are properly installed would be turned down.
    const auto folderLink = temp / "vst3 link";
    ASSERT_TRUE (folder.createSymbolicLink (folderLink, true));

    struct Case { juce::File file; bool loads; };
    const Case cases[] = {
        { folder.getChildFile ("Rogue.vst3"), false },     // a bundle that is a link out
        { folder.getChildFile ("Sub/Rogue.vst3"), false }, // through a linked folder
        { borrowed, false },                               // its binary is a link out
        { folder.getChildFile ("Here/Installed.vst3"), true }, // a link that stays inside
        { installed, true },
    };
    for (const auto& path : { folder, folderLink })
    {
        ScopedEnvironment vst3Path ("KORVEL_VST3_PATH", path.getFullPathName());
        for (const auto& c : cases)
        {
            const auto name = c.file.getFullPathName() + " with " + path.getFileName();
            // Counted anew for each case, because plug-ins that load stay in the map. An effect
            // brings no generator, so a success adds exactly one node.
            const int before = (int) studio.map.nodes.size();
            EXPECT_EQ (studio.addFile (c.file, 0), c.loads) << name;
            EXPECT_EQ ((int) studio.map.nodes.size(), before + (c.loads ? 1 : 0)) << name;
            if (! c.loads)
            {
                EXPECT_EQ (studio.status, juce::String::fromUTF8 ("VST3 \xc2\xb7 Only plug-ins inside the VST3 folders are loaded"))
                    << name;
            }
        }
    }
}

// A state the host cannot read safely is not handed to a real hosted plug-in: JUCE's host would
// decode it past its end before the plug-in saw it.
TEST_F (StudioFilesTest, SessionStateTheHostCannotReadStaysOutOfThePlugin)
{
    const auto plugin = makerPluginFile ("Vendril", false);
    // The XML breaks off inside an element, and its last byte, c3, opens a two-byte UTF-8
    // character whose second byte is missing.
    const auto bad = korvel::test::wrappedState ("<VST3PluginState><IComponent>\xc3");
    const auto file = temp / "bad-state.korvel";
    // A session written by hand with a single VST3 Effect node. The plug-in file is a good one, so
    // the state is all that can go wrong.
    ASSERT_TRUE (file.replaceWithText ("<Korvel schema='9'><Node id='1' kind='13' vst='" + bad.toBase64Encoding()
                                       + "' file='" + plugin.getFullPathName() + "'/></Korvel>"));
    // Opening still succeeds: the status reports the state that was left out, and the plug-in is
    // there with its own settings.
    ASSERT_TRUE (studio.loadSession (file)) << studio.status;
    EXPECT_EQ (studio.status, juce::String::fromUTF8 ("Opened \xc2\xb7 bad-state.korvel   /   Plug-in state unreadable, "
                                                      "not restored \xc2\xb7 ") + plugin.getFullPathName());
    ASSERT_EQ (studio.map.nodes.size(), 1u);
    EXPECT_NE (studio.map.nodes[0].sound->plugin, nullptr);
}

// A FIFO named as a sample would block the message thread for ever.
TEST_F (StudioFilesTest, OnlyRegularFilesAreDecodedAsSamples)
{
    const korvel::test::Fifo fifo (root.getChildFile ("Keys/pipe.wav"));
    // Opening a FIFO waits for a writer, /dev/zero never comes to an end, and root is a folder.
    // None of them may reach the decoder.
    for (const auto& file : { fifo.file, juce::File ("/dev/zero"), root })
    {
        Node node = studio.newNode (8);
        EXPECT_FALSE (studio.loadFile (node, file, false)) << file.getFullPathName();
        EXPECT_EQ (studio.status, unreadable) << file.getFullPathName();
    }
    // A link is judged by its target, so one that leads to a regular file still loads.
    const auto link = root.getChildFile ("Keys/link.wav");
    ASSERT_TRUE (wav ("Keys/real.wav").createSymbolicLink (link, true));
    Node node = studio.newNode (8);
    EXPECT_TRUE (studio.loadFile (node, link, false)) << studio.status;
}

TEST_F (StudioFilesTest, LoadingIntoASharedSoundLeavesThePlayingOneAlone)
{
    // The copy stands for the engine's: loading into a node whose Sound it shares must not
    // touch what the audio thread is playing.
    Node playing = studio.newNode (13);
    ASSERT_TRUE (studio.loadFile (playing, makerPluginFile ("Vendril", false), true));
    // A plain pointer is enough to recognise the instance; engineCopy keeps it alive through the
    // second load.
    const auto* instance = playing.sound->plugin.get();
    // Copying a Node copies the shared pointer, so both nodes now refer to one Sound.
    Node engineCopy = playing;
    ASSERT_TRUE (studio.loadFile (playing, makerPluginFile ("Halvet", false), true));
    // The load has to give the node a new Sound. Changing the shared one would replace the plug-in
    // under the copy as well.
    EXPECT_NE (playing.sound, engineCopy.sound);
    EXPECT_EQ (engineCopy.sound->plugin.get(), instance);
    EXPECT_EQ (engineCopy.sound->displayName, "Vendril");
    EXPECT_EQ (playing.sound->displayName, "Halvet");

    Node sampler = studio.newNode (8);
    ASSERT_TRUE (studio.loadFile (sampler, wav ("a.wav"), false));
    const auto first = sampler.sound->sample;
    const Node samplerCopy = sampler;
    EXPECT_FALSE (studio.loadFile (sampler, root.getChildFile ("missing.wav"), false));
    EXPECT_EQ (sampler.sound->sample, first); // a failed load still keeps the sample
    // 960 frames instead of 480, so that the two samples can be told apart by length.
    ASSERT_TRUE (studio.loadFile (sampler, wav ("b.wav", 960), false));
    EXPECT_EQ (samplerCopy.sound->sample, first);
    // Two loads have stored a path since the copy was made, and one of them failed. The copy must
    // have seen neither, so a failed load may not write to the shared Sound either.
    EXPECT_EQ (samplerCopy.sound->filePath, root.getChildFile ("a.wav").getFullPathName());
    EXPECT_EQ (sampler.sound->sample->audio.getNumSamples(), 960);
}

TEST_F (StudioFilesTest, AddFileMakesANodeOfTheFilesKindOrNothing)
{
    const int before = (int) studio.map.nodes.size();
    EXPECT_FALSE (studio.addFile (root.getChildFile ("missing.wav"), 0));
    EXPECT_EQ (studio.status, unreadable);
    EXPECT_FALSE (studio.addFile (makerPluginFile ("Nobody", false), 0));
    EXPECT_EQ (studio.status, juce::String::fromUTF8 ("Unrecognized VST3 \xc2\xb7 Nobody"));
    EXPECT_EQ ((int) studio.map.nodes.size(), before);
    // A file that fails to load must not leave an undo point for a node that never came.
    EXPECT_TRUE (studio.undoStack.empty());

    ASSERT_TRUE (studio.addFile (wav ("Keys/soft.wav"), 0));
    const Node* sampler = studio.selectedNode();
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->p.kind, 8);
    EXPECT_NE (sampler->sound->sample, nullptr);
    EXPECT_EQ (studio.status, "Added / soft");

    // The id is copied now because the next addFile() changes the map, after which the sampler
    // pointer may no longer be valid.
    const int samplerId = sampler->p.id;
    ASSERT_TRUE (studio.addFile (makerPluginFile ("Vendril", false), samplerId));
    const Node* effect = studio.selectedNode();
    EXPECT_EQ (effect->p.kind, 13);
    EXPECT_GE (studio.map.findLink (samplerId, effect->p.id, portAudio), 0);
    EXPECT_EQ (studio.status, "Added / Vendril");

    ASSERT_TRUE (studio.addFile (makerPluginFile ("Selvik", true), 0));
    EXPECT_EQ (studio.selectedNode()->p.kind, 9);
    EXPECT_EQ (displayName (*studio.selectedNode()), "Selvik");
}

TEST_F (StudioFilesTest, RandomSampleNeverTakesALoopAShortOrAnOutOfKeySample)
{
    // A generated catalogue covering every value range, each entry with a file.
    juce::Random values (4242);
    for (int i = 0; i < 600; ++i)
    {
        // The upper end of nextInt() is exclusive, so keys run from -1 to 109. Lengths stay below
        // 40 seconds and about a third are loops. The ranges go past the accepted limits on both
        // sides, so a missing limit would show up.
        auto& e = sample ("Pack" + juce::String (i % 5) + "/s" + juce::String (i) + ".wav", values.nextInt ({ -1, 110 }),
                          values.nextFloat() * 40.0f, values.nextInt (3) == 0);
        e.confidence = values.nextFloat();
        e.harmonicity = values.nextFloat();
        e.brightness = values.nextFloat();
        e.noisiness = values.nextFloat();
        e.cents = values.nextFloat() * 100.0f - 50.0f;
    }
    for (bool pad : { true, false })
    {
        // A built-in instrument becomes a sampler; a sampler keeps its settings but its tuning.
        Node node = studio.newNode (pad ? 0 : 2);
        node.p.group = 4;
        node.p.pan = 0.2f;
        const float gain = node.p.gain;
        const int id = node.p.id;
        juce::String previous;
        for (int round = 0; round < 40; ++round)
        {
            // Moved off on purpose, so every round has to write the tuning again.
            node.p.fine = 0.9f;
            ASSERT_TRUE (studio.loadRandomSample (node, pad)) << studio.status;
            const auto* e = studio.samples.find (juce::File (node.sound->filePath));
            ASSERT_NE (e, nullptr);
            EXPECT_FALSE (e->loop);
            // A pad needs 3 to 35 seconds and keys 36 to 85. Otherwise 0.35 to 13 seconds and keys
            // 44 to 76 will do.
            EXPECT_GE (e->length, pad ? 3.0f : 0.35f);
            EXPECT_LE (e->length, pad ? 35.0f : 13.0f);
            EXPECT_GE (e->key, pad ? 36 : 44);
            EXPECT_LE (e->key, pad ? 85 : 76);
            // The file in use is left out of the next pick, so two rounds in a row never give the
            // same one.
            EXPECT_NE (node.sound->filePath, previous);
            EXPECT_EQ (node.p.rootNote, e->key); // every pick is sure of its key, so it tracks
            // A sample 50 cents sharp gets 0.25 and one 50 cents flat 0.75.
            EXPECT_NEAR (node.p.fine, 0.5f - e->cents / 200.0f, 1e-6f);
            previous = node.sound->filePath;

            EXPECT_EQ (node.p.kind, 8);
            // Trying a sample draws new ids, as the next test counts, yet the node must keep its
            // own or its cables would lose it.
            EXPECT_EQ (node.p.id, id);
            EXPECT_EQ (node.p.group, 4);
            EXPECT_EQ (node.p.pan, 0.2f);
            EXPECT_EQ (node.p.gain, gain);
            EXPECT_TRUE (node.p.autoPick);
            EXPECT_EQ (node.p.playback, pad ? 0 : 1);
            if (round == 0)
            {
                // The density the conversion sets. It is then overwritten with 0.9, so a second
                // conversion in a later round would be noticed.
                EXPECT_EQ (node.p.density, pad ? 0.67f : 0.48f);
                node.p.density = 0.9f; // a sampler from now on: only its sample and tuning change
            }
            else
            {
                EXPECT_EQ (node.p.density, 0.9f);
            }
        }
    }
}

TEST_F (StudioFilesTest, RandomSampleGivesUpWhenNothingFitsOrNothingReads)
{
    Node node = studio.newNode (8);
    // Kept so that the end of the test can tell whether the node still has the very same Sound.
    const auto sound = node.sound;
    EXPECT_FALSE (studio.loadRandomSample (node, false)); // empty library

    // Only unreadable files fit: four tries, then no change.
    for (int i = 0; i < 6; ++i)
        root.getChildFile ("Keys/k" + juce::String (i) + ".wav").replaceWithText ("");
    for (int i = 0; i < 6; ++i)
    {
        // These values put the entry within the limits of a pick that is not a pad, so it is
        // chosen and fails only at reading.
        SampleEntry e;
        e.path = "Keys/k" + juce::String (i) + ".wav";
        e.key = 60;
        e.length = 2.0f;
        e.confidence = e.harmonicity = 0.6f;
        ASSERT_TRUE (studio.samples.addEntry (e));
    }
    const int nextId = studio.nextId;
    EXPECT_FALSE (studio.loadRandomSample (node, false));
    EXPECT_EQ (studio.status, unreadable);
    // Each try spends one id. Six entries fit but only four are tried, which bounds the time lost
    // on a damaged library.
    EXPECT_EQ (studio.nextId, nextId + 4);
    // The tries are made away from the node, so it keeps its Sound and its path, unlike after a
    // failed loadFile().
    EXPECT_EQ (node.sound, sound);
    EXPECT_EQ (node.p.kind, 8);
}

TEST_F (StudioFilesTest, ReplaceSampleIsOneUndoableEditOrARefusal)
{
    // Key 60 and 5 seconds lie within the limits for pads as well as for other instruments, so the
    // same four entries also serve the voices at the end. The category replaces the helper's "Pad"
    // to suit the filter used later.
    for (int i = 0; i < 4; ++i)
        sample ("Keys/k" + juce::String (i) + ".wav", 60, 5.0f).categories = "Keys";
    Node fresh = studio.newNode (8);
    ASSERT_TRUE (studio.loadFile (fresh, root.getChildFile ("Keys/k0.wav"), false));
    const int id = fresh.p.id;
    studio.addNode (fresh, false, std::nullopt, 0);
    const auto links = studio.map.links.size();
    const auto undoPoints = studio.undoStack.size();
    // This reference is used only while refusals leave the map alone. After the first real
    // replacement the node is looked up again by its id.
    auto& node = *studio.map.findNode (id);
    const auto original = node.sound;

    struct Refusal { int kind; bool locked; bool emptyFilter; const char* status; };
    // A kind other than sampler gets the same message as a locked one. The last row is a free
    // sampler whose filter matches nothing.
    const Refusal refusals[] = {
        { 8, true, false, "Unlock the sampler to replace it" },
        { 9, false, false, "Unlock the sampler to replace it" },
        { 5, false, false, "Unlock the sampler to replace it" },
        { 8, false, true, "No other matching sample. Try wider filters." },
    };
    for (const auto& r : refusals)
    {
        node.p.kind = r.kind;
        node.p.locked = r.locked;
        node.filter.active = r.emptyFilter;
        node.filter.text = r.emptyFilter ? "nothing like this" : "";
        EXPECT_FALSE (studio.replaceSample (node, false)) << r.status;
        EXPECT_EQ (studio.status, r.status);
        EXPECT_EQ (studio.undoStack.size(), undoPoints) << r.status;
        EXPECT_EQ (studio.map.findNode (id)->sound, original) << r.status;
    }

    // Undoes what the refusal rows wrote into the node, which went past the undo stack.
    node.p.kind = 8;
    node.p.locked = false;
    node.filter = SampleFilter();
    node.filter.active = true;
    node.filter.category = "Keys";
    const int other = studio.map.nodes.back().p.id; // the sampler's chord progression
    ASSERT_NE (other, id);
    // Another node is selected, so the two calls can show what the last argument does: true leaves
    // the selection, false moves it to the sampler.
    studio.selectedId = other;
    ASSERT_TRUE (studio.replaceSample (*studio.map.findNode (id), true)) << studio.status;
    const Node& replaced = *studio.map.findNode (id);
    // The replacement must be a new Sound, because the undo point still refers to the old one.
    EXPECT_NE (replaced.sound, original);
    EXPECT_NE (replaced.sound->filePath, original->filePath);
    EXPECT_EQ (studio.undoStack.size(), undoPoints + 1);
    EXPECT_EQ (studio.map.links.size(), links);
    EXPECT_EQ (studio.status, "New sample / " + displayName (replaced));
    EXPECT_EQ (studio.selectedId, other);

    ASSERT_TRUE (studio.replaceSample (*studio.map.findNode (id), false));
    EXPECT_EQ (studio.selectedId, id);
    // Two replacements made two undo points. After both undos the node has its original Sound
    // object again, with no file read a second time.
    studio.undoRedo (false);
    studio.undoRedo (false);
    EXPECT_EQ (studio.map.findNode (id)->sound, original);

    // A Synth Pad becomes a drone sampler, a Soft Bell a keys sampler.
    for (int kind : { 0, 3 })
    {
        Node voice = studio.newNode (kind);
        const int voiceId = voice.p.id;
        studio.addNode (voice, false, std::nullopt, 0);
        ASSERT_TRUE (studio.replaceSample (*studio.map.findNode (voiceId), false)) << kind;
        const auto& p = studio.map.findNode (voiceId)->p;
        EXPECT_EQ (p.kind, 8);
        // The kind the voice had before decides the settings: the pad gets playback 0 and a slow
        // attack of 0.52, the bell playback 1 and 0.094.
        EXPECT_EQ (p.playback, kind == 0 ? 0 : 1);
        EXPECT_EQ (p.attack, kind == 0 ? 0.52f : 0.094f);
    }
}
