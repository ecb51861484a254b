/*
 * Saves a Studio's map as a session file, opens it again and checks that the result is either the
 * same map or no change at all. The fixture builds maps whose nodes hold state without loading
 * anything, and byPlace makes two saves comparable although each opening hands out new ids. Four
 * tests go from a full round trip with undo, through maps that are awkward to save, to files that
 * must be refused and a timed loop of mutated files. Opening replaces the map and resets the mix,
 * rotation and redo state together, so the refusal tests compare these too.
 */
#include "map/Studio.h"
#include "map/document/Positions.h"
#include "map/Reflow.h"
#include "engine/Sound.h"
#include "support/SessionTesting.h"
#include "support/SpecialFiles.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace korvel;
using korvel::test::randomBytes;
using korvel::test::ScopedEnvironment;
using korvel::test::TempFolder;

namespace
{
// The messages contain a middle dot, and juce::String's plain constructor from const char* expects
// ASCII.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A session text with node ids replaced by the nodes' places, so that two saves of one map
// compare equal although opening gives the nodes new ids.
juce::String byPlace (const juce::String& text)
{
    auto document = juce::parseXML (text);
    if (document == nullptr)
        return "not a document";
    // Places count from 1 in document order. With nodes 41 and 57, they become 1 and 2, and a link
    // from 57 to 41 becomes one from 2 to 1.
    std::map<int, int> place;
    int next = 0;
    for (auto* node : document->getChildWithTagNameIterator ("Node"))
    {
        // The old id is read before the next line overwrites it. Links follow in a second loop,
        // when the places of all nodes are known.
        place[node->getIntAttribute ("id")] = ++next;
        node->setAttribute ("id", next);
    }
    for (auto* link : document->getChildWithTagNameIterator ("Link"))
    {
        link->setAttribute ("from", place[link->getIntAttribute ("from")]);
        // Target 0 is not a node and keeps its value.
        if (link->getIntAttribute ("to") != 0)
            link->setAttribute ("to", place[link->getIntAttribute ("to")]);
    }
    return document->toString();
}

// A real Studio with its own VST3 folder (holding Omnisphere) and a plug-in outside it.
// Nothing here needs a plug-in or sample to load: what loads is not the point.
struct StudioSessionsTest : ::testing::Test
{
    TempFolder temp { "korvel-studio-sessions" };
    const juce::File vst3 = temp / "vst3";
    // Members are built in the order they are declared. The variable has to be set before the
    // Studio further down is constructed, and it is restored only after the Studio is gone.
    const ScopedEnvironment vst3Path { "KORVEL_VST3_PATH", vst3.getFullPathName() };
    const juce::File omnisphere = vst3.getChildFile ("Omnisphere.vst3");
    const juce::File outside = temp / "elsewhere/Rogue.vst3";
    const juce::File file = temp / "map.korvel";
    Studio studio;

    StudioSessionsTest()
    {
        studio.random.setSeed (1105);
        // Empty folders are enough for the plug-in paths to exist. Creating the one outside also
        // creates its parent folder.
        omnisphere.createDirectory();
        outside.createDirectory();
    }

    juce::String saved() const { return studio.createSessionXml()->toString(); }

    // Gives the first node of the kind in map order, so idOf (9) is the parked Omnisphere node and
    // not the empty one that buildMap appends. Without a match it gives 0, which connect would
    // take as the target that is no node.
    int idOf (int kind) const
    {
        for (const auto& n : studio.map.nodes)
            if (n.p.kind == kind)
                return n.p.id;
        return 0;
    }

    // The reference is good only until the next add, which may move the nodes. Callers that add
    // several keep the ids instead.
    Node& add (int kind, int group)
    {
        Node n = studio.newNode (kind);
        n.p.group = group;
        // Uses the count before the node is added: the first node sits at 0, the fourth at 112.5.
        // Such multiples are exact in a float, so saving them as text loses nothing.
        n.p.x = 37.5f * (float) studio.map.nodes.size();
        n.p.y = -11.25f * (float) group;
        studio.map.nodes.push_back (n);
        return studio.map.nodes.back();
    }

    // Nodes of the kinds (at least 0, 8 to 11, 13, 14 and 30), among them those that keep
    // something without loading it: a sampler before its sample, a "VST3 Instrument" before its
    // plug-in, a parked Omnisphere node with its saved state, and a hosted plug-in from outside
    // the VST3 folders.
    void buildMap (const std::vector<int>& kinds)
    {
        for (int kind : kinds)
        {
            Node& n = add (kind, 1 + kind / 6);
            // Gain, group and sleep follow from the kind, so values that get swapped between nodes
            // are noticed. Kind 13 gets gain 0.13, group 3 and sleep 6.
            n.p.gain = 0.01f * (float) kind;
            n.p.sleep = kind % 7;
            if (kind == 8)
            {
                n.filter = { true, true, 2, 5, 40.0f, 12.5f, 60.0f, "Pack", "Rain", "soft" };
                n.p.start = 0.25f;
                n.p.end = 0.75f;
                n.p.playback = 3;
            }
            // The bytes depend only on length and seed, so a test can make the same block again
            // and compare it with what was read back.
            if (kind == 9)
                korvel::test::parkOmnisphere (n, omnisphere, randomBytes (3000, 9));
            if (kind == 13)
            {
                // The instance supplies the state that is written to the session. As its file lies
                // outside the VST3 folders, opening must keep this state without loading the
                // plug-in.
                n.sound->plugin = test::stateInstance ("Rogue", randomBytes (500, 13));
                n.sound->filePath = outside.getFullPathName();
                n.sound->displayName = "Rogue";
            }
        }
        // Appended after the loop so that the places of the nodes before them do not shift.
        add (9, 7);  // a "VST3 Instrument" without a plug-in
        add (13, 7); // a "VST3 Effect" without a plug-in
        auto& m = studio.map;
        // A failed ASSERT leaves only this function, not the test that called it, and it can be
        // used here because the function returns void.
        ASSERT_TRUE (m.connect (idOf (14), idOf (0), portNotes, 0.8f));
        ASSERT_TRUE (m.connect (idOf (0), idOf (10), portAudio, 1.0f));
        ASSERT_TRUE (m.connect (idOf (10), 0, portAudio, 0.67f));
        ASSERT_TRUE (m.connect (idOf (11), idOf (11), portAudio, 0.25f)); // a feedback cable
        ASSERT_TRUE (m.connect (idOf (9), 0, portAudio, 1.0f));
        ASSERT_TRUE (m.connect (idOf (30), idOf (8), 16, -0.5f));
        ASSERT_TRUE (m.connect (idOf (8), idOf (13), portAudio, 1.0f));
        // Selects a node other than the first, so the move of the selection to the first node
        // after opening can be seen.
        studio.selectedId = idOf (11);
        studio.commit ("");
    }

    void buildEveryKind()
    {
        std::vector<int> kinds;
        // Kinds go in by rising number, so a node's place in the map equals its kind. The round
        // trip test relies on this when it takes place 13 for the outside plug-in and 9 for the
        // parked node.
        for (int kind = 0; kind < kindCount; ++kind)
            kinds.push_back (kind);
        buildMap (kinds);
    }
};
}

TEST_F (StudioSessionsTest, SaveAndOpenGiveTheSameMapAsOneUndoableStep)
{
    buildEveryKind();
    const auto before = studio.map;
    // Changed after the last commit. Saving has to write the map as it stands, and undo later has
    // to bring back these uncommitted values.
    studio.map.bpm = 121;
    studio.map.palette.bank = "Spectrum";
    studio.map.mx = -420.0f;

    ASSERT_TRUE (studio.saveSession (file));
    EXPECT_EQ (studio.status, utf8 ("Saved · map.korvel"));
    const auto text = file.loadFileAsString();
    EXPECT_EQ (text, saved());
    // The target is a folder and cannot be written as a file, which gives the failure message.
    EXPECT_FALSE (studio.saveSession (temp.folder));
    EXPECT_EQ (studio.status, "Could not save session");

    // State that opening resets.
    studio.undoStack.assign (2, before);
    studio.redoStack.assign (1, before);
    studio.mix.A.capture (studio.map);
    studio.mix.target = 1;
    studio.mix.bars = 4;
    studio.rotationCounter = 5;
    studio.nextRotation = 0.0;
    studio.rotationSchedule[idOf (9)] = 99.0;
    studio.nextAutonomy = 0.0;
    // The copy shares its sounds with the open map. This allows the check that opening makes new
    // ones and that undo returns these.
    const auto current = studio.map;
    const int idsBefore = studio.nextId;
    const int n = (int) current.nodes.size();

    ASSERT_TRUE (studio.loadSession (file)) << studio.status;
    EXPECT_EQ (studio.status, utf8 ("Opened · map.korvel   /   Plug-in outside the VST3 folders not loaded · ")
                                  + outside.getFullPathName());
    EXPECT_EQ (byPlace (saved()), byPlace (text));

    // New nodes with new sounds, numbered after every id handed out, also while reading.
    ASSERT_EQ ((int) studio.map.nodes.size(), n);
    for (int i = 0; i < n; ++i)
    {
        // Reading the file uses up one id per node, and the nodes then get a second set. With 40
        // handed out and 3 nodes, reading takes 41 to 43, the map gets 44 to 46, and nextId ends
        // at 46.
        EXPECT_EQ (studio.map.nodes[(size_t) i].p.id, idsBefore + n + 1 + i);
        EXPECT_NE (studio.map.nodes[(size_t) i].sound, current.nodes[(size_t) i].sound);
    }
    EXPECT_EQ (studio.nextId, idsBefore + 2 * n);
    EXPECT_EQ (studio.selectedId, studio.map.nodes.front().p.id);
    EXPECT_EQ (studio.engine.map.nodes.size(), studio.map.nodes.size()); // committed

    // Kept without loading: the plug-in's state and path, the parked state.
    const auto& rogue = *studio.map.findNode (idsBefore + n + 1 + 13);
    EXPECT_EQ (rogue.sound->plugin, nullptr);
    EXPECT_EQ (rogue.sound->pluginState, randomBytes (500, 13));
    const auto& parked = *studio.map.findNode (idsBefore + n + 1 + 9);
    EXPECT_EQ (parked.sound->pluginState, randomBytes (3000, 9));
    EXPECT_EQ (parked.p.param, 12);
    EXPECT_EQ (studio.omniTemplate, nullptr); // no hosted Omnisphere instance was met

    // Two steps were there and opening adds one, however much it replaces.
    EXPECT_EQ (studio.undoStack.size(), 3u);
    EXPECT_TRUE (studio.redoStack.empty());
    EXPECT_EQ (studio.mix.target, -1);
    EXPECT_EQ (studio.mix.bars, 16);
    EXPECT_TRUE (studio.mix.A.rows.empty());
    EXPECT_EQ (studio.mix.progress, 0.0f);
    EXPECT_EQ (studio.rotationCounter, 0);
    EXPECT_EQ (studio.nextRotation, 12.0);
    EXPECT_TRUE (studio.rotationSchedule.empty());
    EXPECT_EQ (studio.nextAutonomy, 50.0);

    // Undo gives back the map that was open, with its own sounds.
    studio.undoRedo (false);
    ASSERT_EQ (studio.map.nodes.size(), current.nodes.size());
    // Place 13 is the plug-in from outside the VST3 folders. It could not be loaded again, so undo
    // has to return the very same sound and not rebuild it from a file.
    EXPECT_EQ (studio.map.nodes[13].sound, current.nodes[13].sound);
    EXPECT_EQ (studio.map.bpm, 121);
}

// A sampler before its sample and a plug-in node before its plug-in are written with an empty
// "file"; such a map must open again, and so must a map reflowed against the position limit.
TEST_F (StudioSessionsTest, SavedMapAlwaysOpensAgain)
{
    struct Case { const char* name; std::function<void (StudioSessionsTest&)> build; };
    const Case cases[] = {
        { "nodes without their files", [] (StudioSessionsTest& t)
          {
              // Only the ids are kept, because each further add may move the node that the
              // returned reference points to.
              const int sampler = t.add (8, 1).p.id;
              const int instrument = t.add (9, 1).p.id;
              t.add (13, 1);
              t.studio.map.connect (t.add (14, 1).p.id, instrument, portNotes, 1.0f);
              t.studio.map.connect (sampler, 0, portAudio, 1.0f);
              t.studio.map.connect (instrument, 0, portAudio, 1.0f);
          } },
        { "reflowed at the limit", [] (StudioSessionsTest& t)
          {
              auto& m = t.studio.map;
              m.mx = maxPosition;
              m.my = -maxPosition;
              for (int group = 1; group <= 6; ++group)
              {
                  // Each of the six clusters is a chain from generator to pad to delay to target
                  // 0, which gives the layout both note and audio links to arrange.
                  Node& generator = t.add (15, group);
                  const int generatorId = generator.p.id;
                  const int pad = t.add (0, group).p.id;
                  const int delay = t.add (10, group).p.id;
                  m.connect (generatorId, pad, portNotes, 1.0f);
                  m.connect (pad, delay, portAudio, 1.0f);
                  m.connect (delay, 0, portAudio, 1.0f);
              }
              for (auto& node : m.nodes)
              {
                  // All nodes start 1000 short of the limit in both directions, stacked on one
                  // spot, so the layout has to spread them from there.
                  node.p.x = maxPosition - 1000.0f;
                  node.p.y = -maxPosition + 1000.0f;
              }
              reflowMap (t.studio);
              float reach = 0.0f;
              for (const auto& node : m.nodes)
                  reach = std::max ({ reach, std::abs (node.p.x), std::abs (node.p.y) });
              // Before the layout the reach is maxPosition - 1000. More than maxPosition - 500
              // means that nodes moved at least 500 outwards; otherwise this case would not test
              // the limit at all.
              EXPECT_GT (reach, maxPosition - 500.0f) << "the layout should press against the limit";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio.map = {};
        c.build (*this);
        studio.commit ("");
        ASSERT_TRUE (studio.saveSession (file));
        const auto text = file.loadFileAsString();
        ASSERT_TRUE (studio.loadSession (file)) << studio.status;
        // The whole text is compared, so a notice added behind the file name, such as one about a
        // missing file, fails the test too.
        EXPECT_EQ (studio.status, utf8 ("Opened · map.korvel"));
        EXPECT_EQ (byPlace (saved()), byPlace (text));
    }
}

TEST_F (StudioSessionsTest, RefusedFileLeavesTheStudioUntouched)
{
    buildEveryKind();
    studio.undoStack.assign (2, studio.map);
    studio.redoStack.assign (1, studio.map);
    studio.mix.target = 0;
    studio.rotationCounter = 3;
    studio.status = "before";

    const auto unreadable = temp / "noise.wav";
    ASSERT_TRUE (unreadable.replaceWithText ("not audio"));
    // Opening a named pipe for reading normally waits for a writer. A loader that tried it would
    // hang here instead of failing.
    const test::Fifo pipe (temp / "pipe.wav");
    // A valid node placed before the bad part. By then reading has already succeeded once, so the
    // test also covers giving up halfway.
    const auto pad = juce::String ("<Node id='1' kind='0'/>");
    auto session = [] (const juce::String& children) { return "<Korvel schema='9'>" + children + "</Korvel>"; };
    struct Case { const char* name; juce::String text; juce::String status; };
    // The truncated case cuts 40 characters from a real save, more than the closing tag is long,
    // so the document is no longer complete XML.
    const Case cases[] = {
        { "no file at all", {}, "Invalid session" },
        { "not a session", "<Session/>", "Invalid session" },
        { "truncated", saved().dropLastCharacters (40), "Invalid session" },
        { "bad number", session (pad + "<Node id='2' kind='11' gain='nan'/>"), "Invalid session" },
        { "link to a missing node", session (pad + "<Link from='1' to='9' port='1'/>"), "Invalid session" },
        { "missing plug-in", session (pad + "<Node id='2' kind='13' file='/nowhere/Gone.vst3'/>"),
          utf8 ("Missing file · /nowhere/Gone.vst3") },
        { "sample the loader cannot read", session (pad + "<Node id='2' kind='8' file='"
                                                    + unreadable.getFullPathName() + "'/>"),
          "Unsupported or unreadable audio file" },
        { "bad parked state", session ("<Node id='1' kind='9' parked='1' vst='400.AB' file='"
                                       + omnisphere.getFullPathName() + "'><Omnisphere bank='F'/></Node>"),
          "Invalid session" },
        { "bad node after good ones", session (pad + "<Node id='2' kind='8' file=''/><Node id='3' kind='36'/>"),
          "Invalid session" },
        { "sample that is a FIFO", session (pad + "<Node id='2' kind='8' file='" + pipe.file.getFullPathName() + "'/>"),
          "Unsupported or unreadable audio file" },
        // Saved again it would open as a hosted instance: save and open would not give the same map.
        { "parked without a bank", session ("<Node id='1' kind='9' parked='1' vst='3.AAAA' file='"
                                            + omnisphere.getFullPathName() + "'><Omnisphere name='Glass'/></Node>"),
          "Invalid session" },
        { "instruction followed by text", "<Korvel schema='9'><?p?>x</Korvel>", "Invalid session" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = saved();
        // Copies of the nodes hold on to their sounds, so equal pointers afterwards mean the same
        // objects and not new ones at a reused address.
        const auto sounds = studio.map.nodes;
        const int selected = studio.selectedId;
        const int ids = studio.nextId;
        // Removed first, so the case with an empty text meets a path where no file exists, not the
        // leftover of the case before.
        file.deleteFile();
        if (c.text.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
        }

        EXPECT_FALSE (studio.loadSession (file));
        EXPECT_EQ (studio.status, c.status);
        EXPECT_EQ (saved(), before);
        for (size_t i = 0; i < sounds.size(); ++i)
            EXPECT_EQ (studio.map.nodes[i].sound, sounds[i].sound);
        EXPECT_EQ (studio.undoStack.size(), 2u);
        EXPECT_EQ (studio.redoStack.size(), 1u);
        EXPECT_EQ (studio.selectedId, selected);
        EXPECT_EQ (studio.mix.target, 0);
        EXPECT_EQ (studio.rotationCounter, 3);
        EXPECT_EQ (studio.engine.map.nodes.size(), studio.map.nodes.size());
        // Not equality: nodes read before the error have used up ids, and these are not given
        // back. Ids may skip numbers but must never go backwards.
        EXPECT_GE (studio.nextId, ids);
        EXPECT_EQ (studio.omniTemplate, nullptr);
    }
}

// A bounded mutation loop through the whole Studio: a refused file changes nothing; an
// accepted one gives a sound map, which saved again opens again.
TEST_F (StudioSessionsTest, MutatedFilesOpenWholeOrNotAtAll)
{
    // These kinds include every one that buildMap connects; leaving out one of them would make its
    // connections fail.
    buildMap ({ 0, 8, 9, 10, 11, 13, 14, 22, 30, 35 });
    // The saved map, and every third round one of the small files that once went wrong.
    const auto seed = saved().toStdString();
    const auto hostile = korvel::test::hostileSessions (omnisphere);
    const auto again = temp / "again.korvel";
    // The fixed seed gives the same mutations in every run. Only the number of rounds depends on
    // the speed of the machine.
    juce::Random random (113);
    auto before = saved();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int rounds = 0, accepted = 0;
    // Ends after 3000 rounds or one second, whichever comes first, so the test's duration stays
    // bounded.
    for (; rounds < 3000 && juce::Time::getMillisecondCounterHiRes() - start < 1000.0; ++rounds)
    {
        // Rounds 2, 5 and 8 take hostile files 0, 1 and 2, and the index wraps at the end of the
        // list. Mutations always start from an original text, so they do not pile up over the
        // rounds.
        const auto& from = rounds % 3 == 2 ? hostile[(size_t) (rounds / 3) % hostile.size()] : seed;
        const auto text = korvel::test::mutateSession (from, random);
        // Written as raw bytes, because a mutated text need not be valid UTF-8 and must reach the
        // loader unchanged.
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        const auto undo = studio.undoStack.size();
        const int selected = studio.selectedId;
        if (studio.loadSession (file))
        {
            ++accepted;
            korvel::test::expectSoundMap (studio.map);
            const auto opened = saved();
            ASSERT_TRUE (studio.saveSession (again));
            EXPECT_TRUE (studio.loadSession (again)) << studio.status;
            // Opening the second file gave the nodes new ids, so the text is taken again. Refused
            // files in later rounds are compared with this map.
            before = saved();
            EXPECT_EQ (byPlace (before), byPlace (opened));
        }
        else
        {
            EXPECT_FALSE (studio.status.isEmpty());
            EXPECT_EQ (saved(), before);
            EXPECT_EQ (studio.undoStack.size(), undo);
            EXPECT_EQ (studio.selectedId, selected);
        }
        // Stops at the first failing round and prints its text once. Later rounds would start from
        // a studio that may already be wrong.
        if (HasFailure())
        {
            ADD_FAILURE() << "after round " << rounds << " on:\n" << text;
            break;
        }
    }
    // Without an accepted file the save and reopen branch would never have run, and with only a
    // few rounds the loop would prove little.
    EXPECT_GT (accepted, 0);
    EXPECT_GT (rounds, 50);
}
