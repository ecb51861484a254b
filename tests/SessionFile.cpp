/*
 * Checks the reading and writing of sessions, from the text form of plug-in state through exact
 * XML output to damaged input. The fixture builds a small folder tree and fills SessionServices
 * with callbacks of its own, so the tests can count loads, ids handed out and Sounds still alive.
 * A test builds a LiveMap or a piece of XML, passes it through read, readBytes or write, and
 * compares the map, the status and those counters. A refused file has to leave an empty map.
 * KORVEL_VST3_PATH is process-wide: SetUp points it at the fixture's folder and TearDown puts the
 * old value back.
 */
#include "map/SessionFile.h"
#include "map/document/Fields.h"
#include "map/document/PluginState.h"
#include "engine/Sound.h"
#include "support/SessionTesting.h"
#include "support/SpecialFiles.h"
#include "platform/Folders.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using namespace korvel;

namespace
{
// The status texts hold characters such as the middle dot. JUCE takes a plain char pointer as
// ASCII, so such literals have to be converted as UTF-8 before they are compared.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Blocks are compared through their text: comparing two empty blocks hands memcmp null.
juce::String shown (const juce::MemoryBlock& block) { return block.toBase64Encoding(); }

using korvel::test::heldState;
using korvel::test::randomBytes;
using korvel::test::stateInstance;

// A model root in miniature: its own VST3 folder (with Omnisphere, an instrument, an effect),
// a plug-in outside it, a sample, and the services the reader asks for.
struct SessionFileTest : ::testing::Test
{
    juce::File root, vst3, omnisphere, instrument, effect, broken, outside, sample;
    juce::String savedVst3Path;
    bool hadVst3Path = false;
    // Shared by make and the reader through services.nextId. It grows with each node made, also
    // for a file that is refused later, so an unchanged value proves that no node was made.
    int nextId = 0;
    // Counts calls of loadFile, the refused ones included. Tests compare it to show that a plug-in
    // was not even tried, which the resulting map alone could not tell.
    int loads = 0;
    std::vector<std::weak_ptr<Sound>> sounds; // every Sound handed out, to see what is kept
    // The clusters of the last placeVoices call; it stays empty when the reader asks for no
    // placement.
    std::vector<int> placed;
    SessionServices services;

    // Builds the folders first, then the environment, then the services. The plug-in bundles are
    // bare directories, which is enough because loadFile below decides by name and opens nothing.
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("korvel-sessions-" + juce::Uuid().toString()); // tests run in parallel processes
        vst3 = root.getChildFile ("vst3");
        omnisphere = vst3.getChildFile ("Omnisphere.vst3");
        instrument = vst3.getChildFile ("Vendril Instrument.vst3");
        effect = vst3.getChildFile ("Echo.vst3");
        broken = vst3.getChildFile ("Broken.vst3");
        outside = root.getChildFile ("elsewhere/Rogue.vst3");
        sample = root.getChildFile ("samples/rain.wav");
        for (auto& f : { omnisphere, instrument, effect, broken, outside })
            ASSERT_TRUE (f.createDirectory());
        ASSERT_TRUE (sample.create());

        // An unset variable and an empty one are different things, so the flag is kept beside the
        // text and TearDown can choose between setting and unsetting.
        if (const char* old = std::getenv ("KORVEL_VST3_PATH"))
        {
            hadVst3Path = true;
            savedVst3Path = old;
        }
        ::setenv ("KORVEL_VST3_PATH", vst3.getFullPathName().toRawUTF8(), 1);

        services.nextId = &nextId;
        // The id is raised before it is used, so the first node gets 1 and 0 stays free for the
        // master, which links name as 0. The Sound is noted as a weak pointer, so the list doesn't
        // keep it alive.
        services.newNode = [this] (int kind)
        {
            Node node;
            node.sound = std::make_shared<Sound>();
            sounds.push_back (node.sound);
            node.p.id = ++nextId;
            node.p.kind = kind;
            node.p.seed = 77;
            return node;
        };
        // Follows the contract the reader relies on: true with a sample or a plug-in in place, or
        // false with a status text that the reader hands on as its own. The path and the display
        // name are set in both cases.
        services.loadFile = [this] (Node& node, const juce::File& file, bool asPlugin, juce::String& status)
        {
            ++loads;
            node.sound->filePath = file.getFullPathName();
            node.sound->displayName = file.getFileNameWithoutExtension();
            if (! asPlugin)
            {
                node.sound->sample = std::make_shared<SampleData>();
                return true;
            }
            // The one bundle that exists but fails to load. It separates an error from the loader,
            // whose text must come through, from a missing file, which the reader reports itself.
            if (file == broken)
            {
                status = utf8 ("VST3 · cannot open");
                return false;
            }
            node.sound->plugin = stateInstance (file.getFileNameWithoutExtension());
            // The loaded plug-in decides the kind: names that begin with "Echo" give 13, others
            // give 9. A file that asks for kind 13 with the Vendril instrument therefore comes
            // back as 9 and is refused.
            node.p.kind = file.getFileName().startsWith ("Echo") ? 13 : 9;
            return true;
        };
        // Simple enough to check by hand: slot 0 of 2 is (100, -80) and slot 1 of 2 is (200, -80).
        // The test of the first version's example expects these numbers.
        services.layoutSlot = [] (int index, int count)
        {
            return juce::Point<float> (100.0f * (float) (index + 1), -40.0f * (float) count);
        };
        // Only notes which clusters were asked for; the nodes stay where the reader put them, so
        // positions in the tests come from the file or from layoutSlot alone.
        services.placeVoices = [this] (LiveMap&, const std::vector<int>& clusters) { placed = clusters; };
    }

    // The environment goes back before the folder is deleted, so the variable doesn't name a
    // folder that is gone, and tests later in the same process see what they started with.
    void TearDown() override
    {
        if (hadVst3Path)
            ::setenv ("KORVEL_VST3_PATH", savedVst3Path.toRawUTF8(), 1);
        else
            ::unsetenv ("KORVEL_VST3_PATH");
        root.deleteRecursively();
    }

    Node make (int kind) { return services.newNode (kind); }

    // Takes text that is already a juce::String. Input that isn't valid UTF-8 has to go through
    // readBytes, since making a String from it would change the bytes under test.
    SessionRead read (const juce::String& text) { return readSession (text, "test.korvel", services); }
    SessionRead readBytes (const std::string& bytes) { return readSessionData (bytes, "test.korvel", services); }

    juce::String write (const LiveMap& map) { return createSessionXml (map)->toString(); }

    // Counts Sounds that something still owns. After a refused file the count shows whether the
    // reader let go of the nodes it had already made, along with their plug-ins.
    int livingSounds() const
    {
        int n = 0;
        for (auto& s : sounds)
            n += s.expired() ? 0 : 1;
        return n;
    }

    // A parked Omnisphere node with a patch, a reading and a saved state.
    Node parkedOmnisphere (juce::MemoryBlock state)
    {
        // The group is set to 1 because reading raises lower values to 1, and a parked node has to
        // come back as it was written. The state is moved in, as the caller has no further use for
        // its copy.
        Node n = make (9);
        korvel::test::parkOmnisphere (n, omnisphere, std::move (state));
        n.p.group = 1;
        return n;
    }
};

// The attributes come with their own quotes. The tests use single ones, which XML allows, so the
// C++ strings need no escapes.
juce::String node (const juce::String& attributes) { return "<Node " + attributes + "/>"; }

// Schema 9 is the default. A test that passes its own root attributes replaces it entirely and has
// to name the schema again, or the file is read as one without a schema.
juce::String session (const juce::String& children, const juce::String& rootAttributes = "schema=\"9\"")
{
    return "<Korvel " + rootAttributes + ">" + children + "</Korvel>";
}
}

TEST (PluginStateText, MatchesTheFrameworkAndRefusesWhatItCouldNotHaveWritten)
{
    // The small sizes cover whole groups of three bytes and groups with one or two bytes left
    // over, where the packing of 6-bit characters ends differently. The size also serves as the
    // seed, so a failure can be repeated.
    for (int size : { 0, 1, 2, 3, 4, 5, 6, 100, 4097 })
    {
        const auto block = randomBytes (size, size);
        const auto text = encodePluginState (block);
        EXPECT_EQ (text, block.toBase64Encoding());
        juce::MemoryBlock back;
        ASSERT_TRUE (decodePluginState (text, back)) << text;
        EXPECT_EQ (shown (back), shown (block));
    }
    EXPECT_EQ (encodePluginState ({}), "0.");

    // Any text the check lets through decodes exactly as the framework decodes it, also
    // when the count and the characters disagree a little.
    const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // A fixed seed makes the rounds the same in each run, so a failing text can be found again.
    juce::Random random (8);
    for (int round = 0; round < 300; ++round)
    {
        juce::String characters;
        for (int i = random.nextInt (40); --i >= 0;)
            characters += juce::String::charToString (alphabet[random.nextInt (64)]);
        // nextInt excludes its bound, so the count runs up to three quarters of the characters
        // plus 2, the most the check lets through. With 2 characters that is 2 * 3 / 4 + 3 = 4, so
        // 0 to 3: "3.AB" may occur and "4.AB" may not.
        const int count = random.nextInt (characters.length() * 3 / 4 + 3);
        const auto text = juce::String (count) + "." + characters;
        juce::MemoryBlock ours, theirs;
        ASSERT_TRUE (decodePluginState (text, ours)) << text;
        // The framework's decoder is the reference. It gets text that passed the check, so both
        // have to agree also where the count asks for more bytes than the characters fill.
        ASSERT_TRUE (theirs.fromBase64Encoding (text));
        EXPECT_EQ (shown (ours), shown (theirs)) << text;
    }

    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        { "3.AB", true },           // 3 bytes from 2 characters: within 3/4 of 2, plus 2
        { "4.AB", false },          // one byte more than the characters can hold
        { "99999999999.AAAA", false }, // a count that would overflow an int
        { "2147483647.", false },
        { "-1.AAAA", false },
        { ".AAAA", false },
        { "12", false },            // no point
        { " 3.AB", false },
        { "3.A B", false },         // a character outside the alphabet
        { "3.AB*", false },
        { "0.", true },
    };
    for (const auto& c : cases)
    {
        // Filled beforehand so that a refusal can be seen to leave the caller's block alone. A
        // decoder that resized or cleared it first would return false and still lose the old
        // state.
        juce::MemoryBlock state ("keep", 4);
        EXPECT_EQ (decodePluginState (c.text, state), c.ok) << c.text;
        if (! c.ok)
        {
            EXPECT_EQ (state, juce::MemoryBlock ("keep", 4)) << c.text;
        }
    }
}

TEST_F (SessionFileTest, GoldenTextFixesAttributeOrderGroupsAndChildren)
{
    // Values are halves, quarters and eighths where they are fractions, since a float holds these
    // exactly and they print in a short form. Fields left out, such as masterTone, show their
    // defaults in the text.
    LiveMap map;
    map.adaptive = 0.5f;
    map.room = 0.25f;
    map.bassLock = true;
    map.globalOctave = -1;
    map.binaural = true;
    map.scene = 3;
    map.root = 9;
    map.mode = 2;
    map.bpm = 120;
    map.seed = 42;
    map.autonomy = 1;
    map.density = 0.5f;
    map.motion = 0.75f;
    map.space = 0.125f;
    map.volume = 0.5f;
    map.mx = -12.5f;
    map.my = 40.0f;
    map.palette.count = 3;
    map.palette.colour = 0.25f;
    map.palette.ambience = 0.5f;
    map.palette.complexity = 0.75f;
    map.palette.mood = 2;
    map.palette.rhythm = false;
    map.palette.bank = "Factory & Co";

    NodeParams p;
    // The pointers go to the shared p, which is copied into the three nodes below. Fields missing
    // from the list keep their defaults, so the golden text pins those too, such as cutoff at 1.0
    // and offset at 0.5.
    for (float* f : { &p.held, &p.roomSend, &p.probeColour, &p.resonance, &p.distance, &p.gain, &p.tone,
                      &p.activity, &p.centre, &p.period, &p.length, &p.scatter, &p.steps, &p.fill,
                      &p.threshold, &p.attack, &p.release, &p.drift, &p.variation, &p.grain, &p.density,
                      &p.spray, &p.stretch, &p.spread })
        *f = 0.25f; // short numbers keep the text readable

    // The whole parameter block is replaced by p, so what make chose, the id and the seed of 77
    // among it, is gone. The ids are set by hand to keep the text the same on each run.
    Node sampler = make (8);
    sampler.p = p;
    sampler.p.id = 1;
    sampler.p.kind = 8;
    sampler.p.group = 1;
    sampler.p.x = 10.0f;
    sampler.p.end = 0.5f;
    sampler.p.playback = 3;
    sampler.sound->filePath = "/samples/rain.wav";
    // The Filter child is written for a node whose filter is active. The quotes in its text and
    // the ampersand in the palette's bank show that attribute values are escaped.
    sampler.filter.active = true;
    sampler.filter.type = 1;
    sampler.filter.key = 4;
    sampler.filter.bright = 80.0f;
    sampler.filter.pack = "Field";
    sampler.filter.text = "rain \"soft\"";

    Node omni = parkedOmnisphere (juce::MemoryBlock ("abc", 3));
    // parkOmnisphere put the patch's reading into the parameters, and the next line overwrites all
    // of them with p. The copy allows the reading to be put back, so key, rms, peak and centroid
    // appear in the child element.
    const auto kept = omni.p;
    omni.p = p;
    omni.p.id = 2;
    omni.p.kind = 9;
    omni.p.group = 1;
    omni.p.param = 12;
    omni.p.setReading (kept.reading());
    // Replaces the path in the temporary folder, whose random name would change the golden text on
    // each run. Nothing is loaded here, so the file need not exist.
    omni.sound->filePath = "/vst3/Omnisphere.vst3";

    Node pad = make (0);
    pad.p = p;
    pad.p.id = 3;
    pad.p.group = 2;
    pad.p.bipolar = false;
    pad.p.setReading ({ 60, -10.0f, -90.0f, 800.0f }); // not stored on a built-in voice

    map.nodes = { sampler, omni, pad };
    // A link is source, target, port and amount. Target 0 is the master, which has no Node element
    // of its own.
    map.links = { { 1, 0, 1, 1.0f }, { 3, 0, 1, 0.5f } };

    // Written as JUCE writes it: CR LF line ends, attributes wrapped after 60 columns.
    const auto expected = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>

<Korvel adaptive="0.5" audition="1" room="0.25" dialogue="0.0" bassLock="1"
        globalOctave="-1" masterTone="0.5" stereoWidth="0.5" binaural="1"
        scene="3" root="9" mode="2" bpm="120" seed="42" autonomy="1"
        density="0.5" motion="0.75" space="0.125" volume="0.5" schema="9"
        mx="-12.5" my="40.0">
  <Palette count="3" ambience="0.5" complexity="0.75" colour="0.25" mood="2"
           mask="31" amount="50" scope="0" rhythm="0" bank="Factory &amp; Co"/>
  <Link from="1" to="0" port="1" amount="1.0"/>
  <Link from="3" to="0" port="1" amount="0.5"/>
  <Node frozen="0" held="0.25" roomSend="0.25" probeColour="0.25" bipolar="1"
        cutoff="1.0" resonance="0.25" azimuth="0.5" elevation="0.5" distance="0.25"
        id="1" mono="0" notePreset="-1" sustainMode="0" kind="8" pattern="0"
        group="1" x="10.0" y="0.0" sleep="0" seed="1" octave="0" param="-1"
        gain="0.25" tone="0.25" activity="0.25" pan="0.5" centre="0.25"
        depth="0.0" period="0.25" mute="0" locked="0" solo="0" chance="1.0"
        length="0.25" offset="0.5" scatter="0.25" accent="0.5" division="0.0"
        steps="0.25" fill="0.25" span="0.5" phase="0.0" threshold="0.25"
        attack="0.25" release="0.25" width="0.5" drift="0.25" drive="0.0"
        curve="0.5" cycle="0.5" cyclePhase="0.0" variation="0.25" playback="3"
        rootNote="60" sourceBpm="0" sync="0" reverse="0" tracking="1"
        autoPick="0" start="0.0" end="0.5" grain="0.25" density="0.25"
        spray="0.25" stretch="0.25" spread="0.25" fine="0.5" file="/samples/rain.wav">
    <Filter favorites="0" type="1" key="4" bright="80.0" harm="0.0" noise="100.0"
            pack="Field" category="" text="rain &quot;soft&quot;"/>
  </Node>
  <Node frozen="0" held="0.25" roomSend="0.25" probeColour="0.25" bipolar="1"
        cutoff="1.0" resonance="0.25" azimuth="0.5" elevation="0.5" distance="0.25"
        id="2" mono="0" notePreset="-1" sustainMode="0" kind="9" pattern="0"
        group="1" x="0.0" y="0.0" sleep="0" seed="1" octave="0" param="12"
        gain="0.25" tone="0.25" activity="0.25" pan="0.5" centre="0.25"
        depth="0.0" period="0.25" mute="0" locked="0" solo="0" chance="1.0"
        length="0.25" offset="0.5" scatter="0.25" accent="0.5" division="0.0"
        steps="0.25" fill="0.25" span="0.5" phase="0.0" threshold="0.25"
        attack="0.25" release="0.25" width="0.5" drift="0.25" drive="0.0"
        curve="0.5" cycle="0.5" cyclePhase="0.0" variation="0.25" file="/vst3/Omnisphere.vst3"
        parked="1" vst="3.gI1X">
    <Omnisphere key="57" rms="-18.5" peak="-6.25" centroid="1500.0" name="Glass Ch&#339;ur &#183; 2"
                bank="Factory" category="Choir" detail="Airy" bankFilter="Fac"
                categoryFilter="Cho" detailFilter="" search="glass"/>
  </Node>
  <Node frozen="0" held="0.25" roomSend="0.25" probeColour="0.25" bipolar="0"
        cutoff="1.0" resonance="0.25" azimuth="0.5" elevation="0.5" distance="0.25"
        id="3" mono="0" notePreset="-1" sustainMode="0" kind="0" pattern="0"
        group="2" x="0.0" y="0.0" sleep="0" seed="1" octave="0" param="-1"
        gain="0.25" tone="0.25" activity="0.25" pan="0.5" centre="0.25"
        depth="0.0" period="0.25" mute="0" locked="0" solo="0" chance="1.0"
        length="0.25" offset="0.5" scatter="0.25" accent="0.5" division="0.0"
        steps="0.25" fill="0.25" span="0.5" phase="0.0" threshold="0.25"
        attack="0.25" release="0.25" width="0.5" drift="0.25" drive="0.0"
        curve="0.5" cycle="0.5" cyclePhase="0.0" variation="0.25" file=""/>
</Korvel>
)").replace ("\n", "\r\n");
    EXPECT_EQ (write (map), expected);
}

TEST_F (SessionFileTest, EmptyMapWritesRootAndPaletteAndReadsBack)
{
    LiveMap empty;
    const auto xml = createSessionXml (empty);
    // The 19 map fields come first, at 0 to 18, then schema at 19, mx at 20 and my at 21, which
    // makes 22. A new map field moves these positions.
    EXPECT_EQ (xml->getNumAttributes(), 22);
    EXPECT_EQ (xml->getAttributeName (19), "schema");
    EXPECT_EQ (xml->getAttributeName (21), "my");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("Palette"));

    const auto r = read (xml->toString());
    ASSERT_TRUE (r.ok) << r.status;
    EXPECT_EQ (r.status, utf8 ("Opened · test.korvel"));
    EXPECT_TRUE (r.map.nodes.empty());
    // Absent from a file, adaptive would read as 0, so 0.8 shows that the default of LiveMap was
    // written out and read back.
    EXPECT_EQ (r.map.adaptive, 0.8f);
    EXPECT_TRUE (placed.empty());
}

namespace
{
// Compares with exact equality, floats included, so the written text has to carry enough digits to
// give the same float again. The id isn't in the list, since reading renumbers; the round trip
// covers it by comparing the written texts.
void expectSameParams (const NodeParams& a, const NodeParams& b, const juce::String& where)
{
// The macro turns the member's name into text, so a failure names the field as well as the node.
// It is undefined at the end to keep it out of the rest of the file.
#define KORVEL_SAME(f) EXPECT_EQ (a.f, b.f) << where << " " #f
    KORVEL_SAME (key); KORVEL_SAME (rms); KORVEL_SAME (peak); KORVEL_SAME (centroid);
    KORVEL_SAME (frozen); KORVEL_SAME (held); KORVEL_SAME (roomSend); KORVEL_SAME (probeColour);
    KORVEL_SAME (cutoff); KORVEL_SAME (resonance); KORVEL_SAME (azimuth); KORVEL_SAME (elevation);
    KORVEL_SAME (distance); KORVEL_SAME (playback); KORVEL_SAME (rootNote); KORVEL_SAME (sourceBpm);
    KORVEL_SAME (sync); KORVEL_SAME (reverse); KORVEL_SAME (tracking); KORVEL_SAME (autoPick);
    KORVEL_SAME (start); KORVEL_SAME (end); KORVEL_SAME (grain); KORVEL_SAME (density); KORVEL_SAME (spray);
    KORVEL_SAME (stretch); KORVEL_SAME (spread); KORVEL_SAME (fine); KORVEL_SAME (group); KORVEL_SAME (sleep);
    KORVEL_SAME (x); KORVEL_SAME (y); KORVEL_SAME (chance); KORVEL_SAME (length); KORVEL_SAME (offset);
    KORVEL_SAME (scatter); KORVEL_SAME (accent); KORVEL_SAME (division); KORVEL_SAME (steps);
    KORVEL_SAME (fill); KORVEL_SAME (span); KORVEL_SAME (phase); KORVEL_SAME (threshold); KORVEL_SAME (attack);
    KORVEL_SAME (release); KORVEL_SAME (width); KORVEL_SAME (drift); KORVEL_SAME (drive); KORVEL_SAME (curve);
    KORVEL_SAME (cycle); KORVEL_SAME (cyclePhase); KORVEL_SAME (variation); KORVEL_SAME (bipolar);
    KORVEL_SAME (mono); KORVEL_SAME (notePreset); KORVEL_SAME (sustainMode); KORVEL_SAME (kind);
    KORVEL_SAME (pattern); KORVEL_SAME (seed); KORVEL_SAME (octave); KORVEL_SAME (param); KORVEL_SAME (gain);
    KORVEL_SAME (tone); KORVEL_SAME (activity); KORVEL_SAME (pan); KORVEL_SAME (centre); KORVEL_SAME (depth);
    KORVEL_SAME (period); KORVEL_SAME (mute); KORVEL_SAME (locked); KORVEL_SAME (solo);
#undef KORVEL_SAME
}

// Every stored field of a node set to something other than its default, within its range.
void scramble (NodeParams& p, juce::Random& random)
{
    // nextFloat is at least 0 and below 1, which fits the fields in the list below without
    // clamping; a clamped value would come back changed and look like a loss.
    auto f = [&random] { return random.nextFloat(); };
    for (float* v : { &p.held, &p.roomSend, &p.probeColour, &p.cutoff, &p.resonance, &p.azimuth, &p.elevation,
                      &p.distance, &p.chance, &p.length, &p.offset, &p.scatter, &p.accent, &p.division, &p.steps,
                      &p.fill, &p.span, &p.phase, &p.threshold, &p.attack, &p.release, &p.width, &p.drift,
                      &p.drive, &p.curve, &p.cycle, &p.cyclePhase, &p.variation, &p.gain, &p.tone, &p.activity,
                      &p.pan, &p.centre, &p.depth, &p.period })
        *v = f();
    p.frozen = random.nextBool();
    p.bipolar = random.nextBool();
    p.mono = random.nextBool();
    p.mute = random.nextBool();
    p.locked = random.nextBool();
    p.solo = random.nextBool();
    // notePreset has no clamp on reading, so this range is a choice and not a limit, unlike the
    // ranges for sustainMode, sleep and octave below.
    p.notePreset = random.nextInt (30);
    p.sustainMode = random.nextInt (4);
    // Takes 0 to 3 or 7. A 5 on a built-in voice would be read back as 0, so a value from the gap
    // could fail the round trip without a loss in the file format.
    p.pattern = random.nextBool() ? 7 : random.nextInt (4);
    // Gives 1 to 96. The lower end matters, as a group of 0 is raised to 1 on reading.
    p.group = 1 + random.nextInt (96);
    p.sleep = random.nextInt (7);
    // Gives positions from minus to plus one million, as far as the format goes. A position
    // outside refuses the whole file and isn't clamped.
    p.x = (f() - 0.5f) * 2.0e6f;
    p.y = (f() - 0.5f) * 3000.0f;
    p.seed = 1 + random.nextInt (30000);
    p.octave = random.nextInt (5) - 2;
}

void scrambleSampler (NodeParams& p, juce::Random& random)
{
    p.playback = random.nextInt (4);
    p.rootNote = random.nextInt (128);
    p.sourceBpm = random.nextInt (1000);
    p.sync = random.nextBool();
    p.reverse = random.nextBool();
    p.tracking = random.nextBool();
    p.autoPick = random.nextBool();
    // Start stays below 0.5 and end is at least 0.5, so the two can't change places. Drawing both
    // from the full range would often give a window that the reader refuses.
    p.start = random.nextFloat() * 0.5f;
    p.end = 0.5f + random.nextFloat() * 0.5f;
    for (float* v : { &p.grain, &p.density, &p.spray, &p.stretch, &p.spread, &p.fine })
        *v = random.nextFloat();
}
}

TEST_F (SessionFileTest, RoundTripKeepsEveryStoredFieldLinkAndState)
{
    // The values are random but the same on each run, as the seed is fixed. Extremes are set by
    // hand below where they matter, such as mx close to its limit and a my that is very small.
    juce::Random random (31);
    LiveMap map;
    map.audition = false;
    map.adaptive = 0.3f;
    map.room = 0.7f;
    map.dialogue = 0.1f;
    map.bassLock = true;
    map.globalOctave = 2;
    map.binaural = true;
    map.masterTone = 0.2f;
    map.stereoWidth = 0.9f;
    map.scene = 5;
    map.root = 11;
    map.mode = 3;
    map.bpm = 45;
    map.seed = 30000;
    map.autonomy = 0;
    map.density = 0.01f;
    map.motion = 0.99f;
    map.space = 0.33f;
    map.volume = 1.0f;
    map.mx = 999999.0f;
    map.my = -0.0001f;
    map.palette = { 96, 5, 4095, 100, 4, 0.9f, 0.1f, 0.2f, false, "Spectrum" };

    const auto hostedState = randomBytes (5000, 1);
    // One node of each kind, in order, so the index equals the kind in this part of the list.
    // Later lines rely on it: nodes[9] is the hosted instrument of kind 9, and the first node
    // after the loop sits at 36.
    for (int kind = 0; kind < kindCount; ++kind)
    {
        Node n = make (kind);
        scramble (n.p, random);
        if (kind == 8)
        {
            scrambleSampler (n.p, random);
            n.sound->filePath = sample.getFullPathName();
            n.sound->displayName = "rain";
            n.filter = { true, true, 0, 7, 55.5f, 12.0f, 33.0f, "Pack", "Drums", "dusty" };
        }
        if (kind == 9)
        {
            // A hosted Omnisphere instance with a patch.
            korvel::test::parkOmnisphere (n, omnisphere, {});
            // The helper above supplies path and patch but a parked node; giving the sound an
            // instance makes it hosted. The state now comes from the plug-in when the map is
            // written, and no state is kept beside it.
            n.sound->plugin = stateInstance ("Omnisphere", hostedState);
            // The test instances have 4 parameters, so 3 is the last index that survives reading.
            // Index 0 is used for the effect below, which covers the other end.
            n.p.param = 3;
        }
        if (kind == 13)
        {
            n.sound->plugin = stateInstance ("Echo", randomBytes (0, 0)); // an empty state
            n.sound->filePath = effect.getFullPathName();
            n.sound->displayName = "Echo";
            n.p.param = 0;
        }
        // The reader sets param to -1 where there is no plug-in to drive, so a random value on the
        // other kinds could not come back.
        if (kind != 9 && kind != 13)
            n.p.param = -1;
        map.nodes.push_back (n);
    }
    // A parked Omnisphere node, a second (non-Omnisphere) hosted instrument, and a
    // "VST3 Instrument" without patch.
    map.nodes.push_back (parkedOmnisphere (randomBytes (70000, 2)));
    Node other = make (9);
    other.sound->plugin = stateInstance ("Vendril");
    other.sound->filePath = instrument.getFullPathName();
    other.sound->displayName = "Vendril Instrument";
    other.p.group = 1;
    map.nodes.push_back (other);

    // Returns the id of the first node of the kind, which keeps the links on the nodes of the loop
    // although two more of kind 9 follow. The fallback of 0 is the master's id, so the kinds asked
    // for have to be present.
    auto idOf = [&map] (int kind) { for (auto& n : map.nodes) if (n.p.kind == kind) return n.p.id; return 0; };
    // connect refuses links that the map's rules don't allow, hence the asserts. The ports differ
    // on purpose: notes on 0, audio on 1, and 16 and 4 with a negative and a small amount for
    // control links.
    ASSERT_TRUE (map.connect (idOf (14), idOf (22), 0, 0.9f));
    ASSERT_TRUE (map.connect (idOf (22), idOf (9), 0, 1.0f));
    ASSERT_TRUE (map.connect (idOf (9), idOf (11), 1, 0.5f));
    ASSERT_TRUE (map.connect (idOf (11), 0, 1, 1.0f));
    ASSERT_TRUE (map.connect (idOf (11), idOf (11), 1, 0.25f)); // a feedback cable
    ASSERT_TRUE (map.connect (idOf (30), idOf (8), 16, -0.75f));
    ASSERT_TRUE (map.connect (idOf (33), idOf (14), 4, 0.125f));

    const auto text = write (map);
    // Taken before reading, because the ids expected below are counted from here.
    const int before = nextId;
    const auto r = read (text);
    ASSERT_TRUE (r.ok) << r.status;
    EXPECT_EQ (r.status, utf8 ("Opened · test.korvel"));
    const auto& back = r.map;

#define KORVEL_SAME_MAP(f) EXPECT_EQ (back.f, map.f) << #f
    KORVEL_SAME_MAP (audition); KORVEL_SAME_MAP (bassLock); KORVEL_SAME_MAP (adaptive); KORVEL_SAME_MAP (room);
    KORVEL_SAME_MAP (dialogue); KORVEL_SAME_MAP (globalOctave); KORVEL_SAME_MAP (binaural);
    KORVEL_SAME_MAP (masterTone); KORVEL_SAME_MAP (stereoWidth); KORVEL_SAME_MAP (scene); KORVEL_SAME_MAP (root);
    KORVEL_SAME_MAP (mode); KORVEL_SAME_MAP (bpm); KORVEL_SAME_MAP (seed); KORVEL_SAME_MAP (autonomy);
    KORVEL_SAME_MAP (density); KORVEL_SAME_MAP (motion); KORVEL_SAME_MAP (space); KORVEL_SAME_MAP (volume);
    KORVEL_SAME_MAP (mx); KORVEL_SAME_MAP (my); KORVEL_SAME_MAP (palette.count); KORVEL_SAME_MAP (palette.mood);
    KORVEL_SAME_MAP (palette.mask); KORVEL_SAME_MAP (palette.amount); KORVEL_SAME_MAP (palette.scope);
    KORVEL_SAME_MAP (palette.colour); KORVEL_SAME_MAP (palette.ambience); KORVEL_SAME_MAP (palette.complexity);
    KORVEL_SAME_MAP (palette.rhythm); KORVEL_SAME_MAP (palette.bank);
#undef KORVEL_SAME_MAP

    // Ids continue after every id handed out, also those of the nodes made while reading;
    // links follow their nodes.
    ASSERT_EQ (back.nodes.size(), map.nodes.size());
    // Reading takes one id per node while making it and then numbers the nodes anew. With the 38
    // nodes here nextId is 38 before reading, base is 76, the nodes get 77 to 114, and nextId ends
    // at 114.
    const int base = before + (int) map.nodes.size();
    // Translates an id of the written map by its position, as nodes keep their order. The master
    // stays 0 and must not be looked up, since it isn't a node.
    auto newId = [&] (int oldId) { return oldId == 0 ? 0 : base + 1 + map.indexOf (oldId); };
    ASSERT_EQ (back.links.size(), map.links.size());
    for (size_t i = 0; i < map.links.size(); ++i)
    {
        EXPECT_EQ (back.links[i].from, newId (map.links[i].from));
        EXPECT_EQ (back.links[i].to, newId (map.links[i].to));
        EXPECT_EQ (back.links[i].port, map.links[i].port);
        EXPECT_EQ (back.links[i].amount, map.links[i].amount);
    }
    EXPECT_EQ (nextId, base + (int) map.nodes.size());

    for (size_t i = 0; i < map.nodes.size(); ++i)
    {
        const auto& a = map.nodes[i];
        const auto& b = back.nodes[i];
        // Starts from the written values and changes only what reading is known to change: the id,
        // and the reading of nodes without a patch. Anything else that differs is a field lost on
        // the way.
        auto expected = a.p;
        expected.id = base + 1 + (int) i;
        if (a.p.kind != 9 || a.bank.isEmpty())
            expected.setReading ({}); // kept only with a patch
        const auto where = "node " + juce::String ((int) i) + " kind " + juce::String (a.p.kind);
        expectSameParams (b.p, expected, where);
        EXPECT_EQ (b.filter.active, a.filter.active) << where;
        EXPECT_EQ (b.filter.favorites, a.filter.favorites);
        EXPECT_EQ (b.filter.type, a.filter.type);
        EXPECT_EQ (b.filter.key, a.filter.key);
        EXPECT_EQ (b.filter.bright, a.filter.bright);
        EXPECT_EQ (b.filter.harm, a.filter.harm);
        EXPECT_EQ (b.filter.noise, a.filter.noise);
        EXPECT_EQ (b.filter.text, a.filter.text);
        EXPECT_EQ (b.filter.pack, a.filter.pack);
        EXPECT_EQ (b.filter.category, a.filter.category);
        EXPECT_EQ (b.query, a.query) << where;
        EXPECT_EQ (b.bank, a.bank) << where;
        EXPECT_EQ (b.category, a.category) << where;
        EXPECT_EQ (b.detail, a.detail) << where;
        EXPECT_EQ (displayName (b), displayName (a)) << where;
        EXPECT_EQ (b.sound->filePath, a.sound->filePath) << where;
        EXPECT_EQ (shown (b.sound->pluginState), shown (a.sound->pluginState)) << where;
        // The paths and states are equal, but the two maps must not share a Sound, or work on the
        // opened session would reach the old one.
        EXPECT_NE (b.sound, a.sound);
        if (a.sound->plugin != nullptr)
        {
            // The states are asked from the two instances themselves, so this also shows that the
            // stored state was given to the new plug-in and not just kept in the node.
            ASSERT_NE (b.sound->plugin, nullptr) << where;
            EXPECT_EQ (shown (heldState (*b.sound->plugin)), shown (heldState (*a.sound->plugin))) << where;
        }
    }
    // The hosted Omnisphere sound is offered as the instance to keep alive.
    EXPECT_EQ (r.omnisphere, back.nodes[9].sound);
    EXPECT_EQ (back.nodes[36].sound->plugin, nullptr); // parked stays parked
    EXPECT_EQ (loads, 4);                              // sampler, two instruments, effect
    EXPECT_TRUE (placed.empty());                      // no stage placement from schema 8 on

    // Written again, the same text (ids aside).
    auto renumbered = map;
    for (size_t i = 0; i < renumbered.nodes.size(); ++i)
        renumbered.nodes[i].p.id = base + 1 + (int) i;
    renumbered.links = back.links;
    EXPECT_EQ (write (back), write (renumbered));
}

TEST_F (SessionFileTest, BrokenFilesChangeNothingAndSayWhy)
{
    // The shared good node stands before the bad part in many cases, so the reader has already
    // made something that it has to drop again.
    const auto pad = node ("id='1' kind='0'");
    const auto effectNode = "<Node id='2' kind='13' file='" + effect.getFullPathName() + "'/>";
    struct Case { const char* name; juce::String text; juce::String status; };
    // Content errors give the bare "Invalid session"; missing files and loader errors carry their
    // own text. Some cases sit just past a limit: 10000001 as an id, 0.0004 as a sample window,
    // 128 as a key. The state "400.AAAA" claims 400 bytes, while 4 characters allow at most 4 * 3
    // / 4 + 2 = 5.
    const Case cases[] = {
        { "nothing", "", "Invalid session" },
        { "declaration only", "<?xml version=\"1.0\"?>", "Invalid session" },
        { "wrong root", "<Session schema='9'/>", "Invalid session" },
        { "not xml", "Korvel bpm=90", "Invalid session" },
        { "truncated", session (pad + pad.replace ("'1'", "'2'")).dropLastCharacters (12), "Invalid session" },
        { "unclosed root", "<Korvel schema='9'>" + pad, "Invalid session" },
        { "bad number", session (pad, "schema='9' bpm='fast'"), "Invalid session" },
        { "number with tail", session (node ("id='1' kind='0' gain='0.5x'")), "Invalid session" },
        { "empty number", session (node ("id='1' kind='0' group=''")), "Invalid session" },
        { "int out of range", session (node ("id='1' kind='0' group='99999999999'")), "Invalid session" },
        { "NaN on the root", session (pad, "schema='9' volume='nan'"), "Invalid session" },
        { "infinity on a node", session (node ("id='1' kind='0' gain='inf'")), "Invalid session" },
        { "NaN in the palette", session ("<Palette colour='NaN'/>" + pad), "Invalid session" },
        { "NaN link amount", session (pad + "<Link from='1' to='1' port='2' amount='nan'/>"), "Invalid session" },
        { "NaN in a filter", session ("<Node id='1' kind='8' file='" + sample.getFullPathName()
                                      + "'><Filter bright='nan'/></Node>"), "Invalid session" },
        { "id 0", session (node ("id='0' kind='0'")), "Invalid session" },
        { "id too large", session (node ("id='10000001' kind='0'")), "Invalid session" },
        { "no id", session (node ("kind='0'")), "Invalid session" },
        { "duplicate id", session (pad + pad), "Invalid session" },
        { "kind 36", session (node ("id='1' kind='36'")), "Invalid session" },
        { "no kind", session (node ("id='1'")), "Invalid session" },
        { "x too far", session (node ("id='1' kind='0' x='2000000'")), "Invalid session" },
        { "master too far", session (pad, "schema='9' my='-1000001'"), "Invalid session" },
        { "link to a missing node", session (pad + "<Link from='1' to='5' port='1'/>"), "Invalid session" },
        { "notes from an effect", session (node ("id='1' kind='11'") + node ("id='2' kind='0'")
                                           + "<Link from='1' to='2' port='0'/>"), "Invalid session" },
        { "duplicate link", session (node ("id='1' kind='11'") + "<Link from='1' to='0' port='1'/>"
                                     + "<Link from='1' to='0' port='1'/>"), "Invalid session" },
        { "narrow sample window", session ("<Node id='1' kind='8' start='0.5' end='0.5004' file='"
                                           + sample.getFullPathName() + "'/>"), "Invalid session" },
        { "empty below schema 5", "<Korvel schema='4'/>", "Invalid session" },
        { "empty without schema", "<Korvel/>", "Invalid session" },
        { "oversized state count", session ("<Node id='2' kind='13' vst='99999999.AAAA' file='"
                                            + effect.getFullPathName() + "'/>"), "Invalid session" },
        { "state count beyond its text", session ("<Node id='2' kind='13' vst='400.AAAA' file='"
                                                  + effect.getFullPathName() + "'/>"), "Invalid session" },
        { "bad parked state", session ("<Node id='1' kind='9' parked='1' vst='-5.AB' file='"
                                       + omnisphere.getFullPathName() + "'><Omnisphere bank='F'/></Node>"),
          "Invalid session" },
        { "reading key too high", session ("<Node id='1' kind='9' parked='1' file='" + omnisphere.getFullPathName()
                                           + "'><Omnisphere key='128' bank='F'/></Node>"), "Invalid session" },
        { "centroid too high", session ("<Node id='1' kind='9' parked='1' file='" + omnisphere.getFullPathName()
                                        + "'><Omnisphere centroid='100001' bank='F'/></Node>"), "Invalid session" },
        // Saved again it would be a hosted instance whose own state replaces the saved one.
        { "parked without a bank", session ("<Node id='1' kind='9' parked='1' vst='3.AAAA' file='"
                                            + omnisphere.getFullPathName() + "'><Omnisphere name='Glass'/></Node>"),
          "Invalid session" },
        { "missing plug-in", session ("<Node id='1' kind='13' file='/nowhere/Gone.vst3'/>"),
          utf8 ("Missing file · /nowhere/Gone.vst3") },
        { "relative plug-in path", session ("<Node id='1' kind='13' file='vst3/Echo.vst3'/>"),
          utf8 ("Missing file · vst3/Echo.vst3") },
        { "plug-in without the extension", session ("<Node id='1' kind='9' file='" + sample.getFullPathName() + "'/>"),
          utf8 ("Missing file · ") + sample.getFullPathName() },
        { "sampler without file", session (node ("id='1' kind='8'")), utf8 ("Missing file · ") },
        { "loader refuses", session ("<Node id='1' kind='13' file='" + broken.getFullPathName() + "'/>"),
          utf8 ("VST3 · cannot open") },
        { "kind changed by loading", session ("<Node id='1' kind='13' file='" + instrument.getFullPathName() + "'/>"),
          "Invalid session" },
        { "a DOCTYPE with an external entity",
          "<?xml version='1.0'?><!DOCTYPE Korvel [<!ENTITY e SYSTEM 'file:///etc/hostname'>]>"
          "<Korvel schema='9'><Palette bank='&e;'/></Korvel>", "Invalid session" },
        { "entity text that is markup", session ("&<Node id='1' kind='0'/>;"), "Invalid session" },
        { "nesting beyond the format", session (juce::String::repeatedString ("<a>", 100000)
                                                + juce::String::repeatedString ("</a>", 100000)),
          "Invalid session" },
        { "effect after a good node", session (pad + effectNode + node ("id='3' kind='99'")), "Invalid session" },
    };
    for (const auto& c : cases)
    {
        const int before = nextId;
        const auto r = read (c.text);
        EXPECT_FALSE (r.ok) << c.name;
        EXPECT_EQ (r.status, c.status) << c.name;
        // A refusal is all or nothing: the caller must not find the nodes that were read before
        // the error.
        EXPECT_TRUE (r.map.nodes.empty() && r.map.links.empty()) << c.name;
        EXPECT_EQ (r.omnisphere, nullptr) << c.name;
        EXPECT_EQ (livingSounds(), 0) << c.name << ": the nodes made are dropped with their plug-ins";
        // Ids used up by a refused file aren't taken back, so the counter may have moved on but
        // must not have moved down. Going back could give an id to two nodes.
        EXPECT_GE (nextId, before) << c.name;
    }
}

// Files refused before anything is parsed, so no node is ever made for them.
TEST_F (SessionFileTest, HostileBytesAreRefusedBeforeParsing)
{
    // Builds nodes with the ids 1 to count as bytes. Kind 11 needs no file, so a file made of them
    // fails for its number of nodes and not for a missing one.
    auto nodes = [] (int count)
    {
        std::string text;
        for (int id = 1; id <= count; ++id)
            text.append ("<Node id='").append (std::to_string (id)).append ("' kind='11'/>");
        return text;
    };
    const std::string korvel = "<Korvel schema='9'>", end = "</Korvel>";
    const auto notUtf8 = utf8 ("Invalid session · not UTF-8 text");
    struct Case { const char* name; std::string bytes; juce::String status; };
    // The bytes are std::string because some cases hold NUL characters, and the explicit length of
    // 10 in the UTF-16 case keeps them. The last case repeats one link maxLinks + 1 times.
    // Duplicates would be refused later anyway, so it is the unchanged nextId in the loop that
    // shows the count was stopped before.
    const Case cases[] = {
        // The framework's parser loops for ever on an instruction followed by text.
        { "instruction followed by text", "<Korvel schema=\"9\"><?p?>x</Korvel>", "Invalid session" },
        { "instruction between nodes", korvel + "<Node id='1' kind='0'/><?p?><Node id='2' kind='0'/>" + end,
          "Invalid session" },
        { "instruction before the root", "<?xml version='1.0'?><?style href='a'?><Korvel schema='9'/>",
          "Invalid session" },
        { "declaration after the root", "<Korvel schema='9'/><?xml version='1.0'?>", "Invalid session" },
        // The parser's broken entity swallows the quote after it, then finds the instruction.
        { "entity that swallows its quote", korvel + "<Node a=\"&#x41\"b=\"1\" c=\"<?p\" d='\"?>x'/>" + end,
          "Invalid session" },
        // A stray byte would make the framework read the whole file as Windows-1252.
        { "stray byte in a comment", korvel + "<!-- \xff --><Palette bank='Spectrum \xc2\xb7 \xce\xa9'/>" + end,
          notUtf8 },
        { "UTF-16 with its byte-order mark", std::string ("\xff\xfe<\0K\0/\0>\0", 10), notUtf8 },
        { "overlong form of <", korvel + "<Palette bank='\xc0\xbc'/>" + end, notUtf8 },
        { "encoded surrogate", korvel + "<Palette bank='\xed\xa0\x80'/>" + end, notUtf8 },
        { "lone lead byte at the end", korvel + end + "\xc3", notUtf8 },
        { "code point above U+10FFFF", korvel + "<Palette bank='\xf4\x90\x80\x80'/>" + end, notUtf8 },
        { "NUL after the root", korvel + end + std::string (1, '\0') + "<Node/>", notUtf8 },
        // Counted in the same pass: no tree is built for a file beyond the limits.
        { "one node too many", korvel + nodes (maxNodes + 1) + end, "Invalid session" },
        { "one node too many in lower case", korvel + nodes (maxNodes) + "<node id='9999' kind='11'/>" + end,
          "Invalid session" },
        { "one link too many", korvel + nodes (1) + [] {
              std::string links;
              for (int i = 0; i <= maxLinks; ++i)
                  links += "<Link from='1' to='0' port='1'/>";
              return links;
          }() + end, "Invalid session" },
    };
    for (const auto& c : cases)
    {
        const int before = nextId;
        const auto r = readBytes (c.bytes);
        EXPECT_FALSE (r.ok) << c.name;
        EXPECT_EQ (r.status, c.status) << c.name;
        EXPECT_TRUE (r.map.nodes.empty()) << c.name;
        EXPECT_EQ (nextId, before) << c.name << ": refused before any node was made";
    }

    // UTF-8 with a byte-order mark and a declaration opens and keeps its text exactly.
    const auto opened = readBytes ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + korvel
                                   + "<!-- \xce\xa9 --><Palette bank='Spectrum \xc2\xb7 \xce\xa9'/>" + end);
    // The comment and the bank both hold characters beyond ASCII. The exact bank text shows that
    // the bytes were taken as UTF-8 all the way and that the mark in front wasn't taken for
    // content.
    ASSERT_TRUE (opened.ok) << opened.status;
    EXPECT_EQ (opened.map.palette.bank, utf8 ("Spectrum · Ω"));

    // Exactly at the limits a file opens.
    std::string links;
    // Gives each node links to the master, to itself and to the next two nodes, so no link occurs
    // twice; the last two nodes skip the forward ones, which would wrap round. Node 1 goes to 0,
    // 1, 2 and 3. This yields at most 4 * maxNodes - 4 links, so maxLinks must not be larger, or i
    // would name a node that isn't there.
    for (int i = 1, made = 0; made < maxLinks; ++i)
        for (int to : { 0, i, i % maxNodes + 1, (i + 1) % maxNodes + 1 })
            if (made < maxLinks && (to == 0 || to == i || i < maxNodes - 1))
            {
                links += "<Link from='" + std::to_string (i) + "' to='" + std::to_string (to) + "' port='1'/>";
                ++made;
            }
    const auto full = readBytes (korvel + nodes (maxNodes) + links + end);
    // Together with the refused cases above, which have one too many, this pins both limits from
    // either side: the limit itself still counts as allowed.
    ASSERT_TRUE (full.ok) << full.status;
    EXPECT_EQ ((int) full.map.nodes.size(), maxNodes);
    EXPECT_EQ ((int) full.map.links.size(), maxLinks);
}

TEST_F (SessionFileTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const auto good = root.getChildFile ("good.korvel");
    ASSERT_TRUE (good.replaceWithText (session (node ("id='1' kind='0'"))));
    const auto link = root.getChildFile ("link.korvel");
    ASSERT_TRUE (good.createSymbolicLink (link, true));
    const auto huge = root.getChildFile ("huge.korvel");
    // One byte over the limit. The file is sparse, so it has the length without taking the space
    // on the disk, and the size has to be judged without reading the content.
    ASSERT_TRUE (korvel::test::makeSparseFile (huge, (juce::int64) maxSessionBytes + 1));
    // Reading a named pipe that nobody writes to can block for ever, so the kind of file has to be
    // known before its content is asked for. /dev/zero below is the opposite: it delivers without
    // end.
    const korvel::test::Fifo fifo (root.getChildFile ("fifo.korvel"));

    struct Case { juce::File file; bool ok; juce::String status; };
    const Case cases[] = {
        { good, true, utf8 ("Opened · good.korvel") },
        { link, true, utf8 ("Opened · link.korvel") }, // links are followed
        { fifo.file, false, utf8 ("Invalid session · not a regular file") },
        { juce::File ("/dev/zero"), false, utf8 ("Invalid session · not a regular file") },
        { root, false, utf8 ("Invalid session · not a regular file") },
        { huge, false, utf8 ("Invalid session · larger than 256 MB") },
        { root.getChildFile ("missing.korvel"), false, "Invalid session" },
    };
    for (const auto& c : cases)
    {
        // Goes through readSessionFile, where type and size are checked; read and readBytes start
        // with the content already in memory and can't show these refusals.
        const auto r = readSessionFile (c.file, services);
        EXPECT_EQ (r.ok, c.ok) << c.file.getFullPathName();
        EXPECT_EQ (r.status, c.status) << c.file.getFullPathName();
    }
}

// The host reads a wrapped state with the framework's unchecked decoder and parser before the
// plug-in sees it: a bad one would read past its buffer or hang.
TEST_F (SessionFileTest, StateThePluginHostCannotReadIsNeverHandedOn)
{
    using korvel::test::wrappedState;
    const auto good = wrappedState ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><VST3PluginState><IComponent>4.AAAA"
                                    "</IComponent></VST3PluginState>");
    struct Case { const char* name; juce::MemoryBlock state; bool handed; };
    // The good state and the random bytes have to pass, so the check may not simply refuse what it
    // doesn't recognise: bytes without the host's wrapper are the plug-in's own affair. The other
    // four carry the wrapper around text that can't be read, one with 40 levels of elements.
    const Case cases[] = {
        { "a state the host wrote", good, true },
        { "bytes of the plug-in's own", randomBytes (200, 5), true },
        { "lone lead byte", wrappedState ("<a>\xc3"), false },
        { "lead byte before the NUL", wrappedState ("<a/>\xe2\x82"), false },
        { "instruction followed by text", wrappedState ("<a><?p?>x</a>"), false },
        { "nested beyond any state", wrappedState ((juce::String::repeatedString ("<a>", 40)
                                                    + juce::String::repeatedString ("</a>", 40)).toStdString()), false },
    };
    // The file still opens, and the status gains a remark with the path of the plug-in. That makes
    // a dropped state visible to the user, while the rest of the session isn't lost for it.
    const auto statusFor = [this] (const juce::File& file)
    {
        return utf8 ("Opened · test.korvel   /   Plug-in state unreadable, not restored · ") + file.getFullPathName();
    };
    for (const auto& c : cases)
    {
        // The state is encoded correctly, so it passes decodePluginState. What is tested is the
        // check of the content after that, not the one of the text.
        const auto text = encodePluginState (c.state);
        const auto hosted = read (session ("<Node id='1' kind='9' vst='" + text + "' file='"
                                           + instrument.getFullPathName() + "'/>"));
        ASSERT_TRUE (hosted.ok) << c.name << ": " << hosted.status;
        const auto& n = hosted.map.nodes[0];
        // The instance must be there in both cases: an unreadable state costs the plug-in its
        // settings but not its place in the map.
        ASSERT_NE (n.sound->plugin, nullptr) << c.name;
        EXPECT_EQ (shown (heldState (*n.sound->plugin)), shown (c.handed ? c.state : juce::MemoryBlock())) << c.name;
        EXPECT_EQ (hosted.status, c.handed ? utf8 ("Opened · test.korvel") : statusFor (instrument)) << c.name;

        // A parked node opens without it, so waking it takes its patch from the library.
        const auto parked = read (session ("<Node id='1' kind='9' parked='1' vst='" + text + "' file='"
                                           + omnisphere.getFullPathName() + "'><Omnisphere bank='F'/></Node>"));
        ASSERT_TRUE (parked.ok) << c.name << ": " << parked.status;
        EXPECT_EQ (shown (parked.map.nodes[0].sound->pluginState), shown (c.handed ? c.state : juce::MemoryBlock()))
            << c.name;
        EXPECT_EQ (parked.status, c.handed ? utf8 ("Opened · test.korvel") : statusFor (omnisphere)) << c.name;
    }

    // Nodes that load nothing only keep their state, so that saving loses nothing.
    const auto bad = encodePluginState (wrappedState ("<a>\xc3"));
    const auto kept = read (session ("<Node id='1' kind='13' vst='" + bad + "' file='" + outside.getFullPathName()
                                     + "'/><Node id='2' kind='13' vst='" + bad + "' file=''/>"));
    ASSERT_TRUE (kept.ok) << kept.status;
    for (const auto& n : kept.map.nodes)
        EXPECT_EQ (encodePluginState (n.sound->pluginState), bad);
}

TEST_F (SessionFileTest, LinksDoNotLeadPluginsOutOfTheVst3Folders)
{
    // Bundles inside the folder that lead elsewhere: as a link, through a linked folder, or
    // with a binary or a Contents folder that is a link.
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (outside.createSymbolicLink (vst3.getChildFile ("Linked.vst3"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (vst3.getChildFile ("sub"), true));
    const auto binaryLinked = vst3.getChildFile ("Binary.vst3");
    // The binary's place inside a bundle comes from the same helper as in the platform code, so
    // the test doesn't repeat the layout. Its parent folders have to be made before a link can be
    // put there.
    const auto binary = folders::pluginBinary (binaryLinked);
    ASSERT_TRUE (binary.getParentDirectory().createDirectory());
    const auto rogueBinary = elsewhere.getChildFile ("rogue.so");
    ASSERT_TRUE (rogueBinary.create());
    ASSERT_TRUE (rogueBinary.createSymbolicLink (binary, true));
    const auto contentsLinked = vst3.getChildFile ("Contents.vst3");
    // The bundle itself is a real folder inside the VST3 folder. Only the folder below it leads
    // away, so a check of the bundle's own path would find nothing.
    ASSERT_TRUE (contentsLinked.createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (contentsLinked.getChildFile ("Contents"), true));
    // Links that stay inside are fine, and so is a VST3 folder that is itself a link.
    ASSERT_TRUE (effect.createSymbolicLink (vst3.getChildFile ("Echo Again.vst3"), true));
    const auto linkedFolder = root.getChildFile ("vst3 link");
    ASSERT_TRUE (vst3.createSymbolicLink (linkedFolder, true));

    struct Case { juce::File file; bool loaded; };
    // The first four must stay unloaded, the last two must load. "Echo Again.vst3" is a link whose
    // target is inside the folder, so what counts is where a path ends and not whether it contains
    // a link.
    const Case cases[] = {
        { vst3.getChildFile ("Linked.vst3"), false },
        { vst3.getChildFile ("sub/Rogue.vst3"), false },
        { binaryLinked, false },
        { contentsLinked, false },
        { vst3.getChildFile ("Echo Again.vst3"), true },
        { effect, true },
    };
    // The paths in the session name the real folder in both rounds. In the second the variable
    // names a link to it, so the comparison works only if links are followed on both sides.
    for (const juce::File& folder : { vst3, linkedFolder })
    {
        ::setenv ("KORVEL_VST3_PATH", folder.getFullPathName().toRawUTF8(), 1);
        for (const auto& c : cases)
        {
            // The counter runs on through the whole test, so it is cleared to count this one file.
            loads = 0;
            const auto r = read (session ("<Node id='1' kind='13' file='" + c.file.getFullPathName() + "'/>"));
            ASSERT_TRUE (r.ok) << c.file.getFullPathName() << ": " << r.status;
            EXPECT_EQ (loads, c.loaded ? 1 : 0) << c.file.getFullPathName();
            EXPECT_EQ (r.status, c.loaded ? utf8 ("Opened · test.korvel")
                                          : utf8 ("Opened · test.korvel   /   Plug-in outside the VST3 folders "
                                                  "not loaded · ") + c.file.getFullPathName())
                << c.file.getFullPathName();
            // The path stays as it was in the file and isn't replaced by the place the link leads
            // to, so saving writes the same path again.
            EXPECT_EQ (r.map.nodes[0].sound->filePath, c.file.getFullPathName());
        }
    }
}

TEST_F (SessionFileTest, ReadingTakesDefaultsAndClampsByTheRules)
{
    // Collects values outside their ranges and leaves many attributes out. The infinite palette
    // values are clamped, while a NaN there or an infinity on a node refuses the file. The ids 7,
    // 9, 3, 4 and 5 are out of order, so the results below are found by position.
    const auto text = session ("<Palette colour='inf' ambience='-inf' count='500' mood='-3' mask='0' scope='9'/>"
                               + node ("id='7' kind='0' group='0' pattern='5' sustainMode='8' sleep='-1' octave='9' "
                                       "gain='1.5' pan='-0.5' param='3' notePreset='55'")
                               + node ("id='9' kind='14' pattern='7' seed='40000' x='999999'")
                               + "<Node id='3' kind='13' param='4' file='" + effect.getFullPathName() + "'/>"
                               + "<Node id='4' kind='13' param='3' file='" + effect.getFullPathName().replace ("Echo", "Echo2") + "'/>"
                               + "<Node id='5' kind='8' file='" + sample.getFullPathName() + "' end='0.501' start='0.5'/>"
                               + "<Link from='9' to='7' port='0' amount='7'/>",
                               "schema='9' bpm='500' root='-1' globalOctave='-3' seed='-1' room='2'");
    // Made before the read, as the reader looks for the bundle on the disk. Its name still begins
    // with "Echo", so the loader keeps it at kind 13.
    vst3.getChildFile ("Echo2.vst3").createDirectory();
    const auto r = read (text);
    ASSERT_TRUE (r.ok) << r.status;
    const auto& m = r.map;
    // The attributes audition and adaptive are absent and read as off and 0, although a new
    // LiveMap has them on and at 0.8. An absent volume, by contrast, reads as 0.72. The fallbacks
    // for a file are separate from the defaults of the type.
    EXPECT_FALSE (m.audition);
    EXPECT_EQ (m.adaptive, 0.0f);
    // Whole numbers move to the nearest end of their range: 500 becomes 165, -1 as root becomes 0
    // and -3 as octave becomes -2.
    EXPECT_EQ (m.bpm, 165);
    EXPECT_EQ (m.root, 0);
    EXPECT_EQ (m.globalOctave, -2);
    EXPECT_EQ (m.seed, 0);
    EXPECT_EQ (m.room, 1.0f);
    EXPECT_EQ (m.volume, 0.72f);
    EXPECT_EQ (m.palette.colour, 1.0f);
    EXPECT_EQ (m.palette.ambience, 0.0f);
    EXPECT_EQ (m.palette.complexity, 0.56f);
    EXPECT_EQ (m.palette.count, 96);
    EXPECT_EQ (m.palette.mood, 0);
    // A mask of 0 is raised to 1, so the palette keeps at least one bit set.
    EXPECT_EQ (m.palette.mask, 1);
    EXPECT_EQ (m.palette.scope, 4);
    EXPECT_TRUE (m.palette.rhythm);

    ASSERT_EQ (m.nodes.size(), 5u);
    const auto& pad = m.nodes[0].p;
    EXPECT_EQ (pad.group, 1);
    // Pattern 5 isn't moved to a neighbour but falls to 0, while 7 is kept on the node of kind 14
    // below. This field has allowed values and not a plain range.
    EXPECT_EQ (pad.pattern, 0);
    EXPECT_EQ (pad.sustainMode, 3);
    EXPECT_EQ (pad.sleep, 0);
    EXPECT_EQ (pad.octave, 2);
    EXPECT_EQ (pad.gain, 1.0f);
    EXPECT_EQ (pad.pan, 0.0f);
    EXPECT_EQ (pad.param, -1);      // no plug-in to drive
    EXPECT_EQ (pad.notePreset, 55); // not clamped
    EXPECT_EQ (pad.seed, 1);        // absent
    EXPECT_EQ (pad.tone, NodeParams().tone);
    EXPECT_TRUE (pad.bipolar);      // schema 9
    EXPECT_EQ (m.nodes[1].p.pattern, 7);
    // Seeds run to 30000, so 40000 is clamped; x at 999999 lies just inside its limit and is kept
    // exactly.
    EXPECT_EQ (m.nodes[1].p.seed, 30000);
    EXPECT_EQ (m.nodes[1].p.x, 999999.0f);
    EXPECT_EQ (m.nodes[2].p.param, -1); // the instance has 4 parameters
    EXPECT_EQ (m.nodes[3].p.param, 3);
    EXPECT_FALSE (m.nodes[4].p.tracking); // sampler switches are off when absent
    // The amount of 7 is clamped to 1. It doesn't refuse the file, unlike an amount that is not a
    // number.
    EXPECT_EQ (m.links[0].amount, 1.0f);

    // Below schema 8 "bipolar" reads false and the instruments get stage placement.
    const auto old = read (session (node ("id='1' kind='3' group='4'") + node ("id='2' kind='30'")
                                    + node ("id='3' kind='1' group='2'"), "schema='7'"));
    ASSERT_TRUE (old.ok) << old.status;
    EXPECT_FALSE (old.map.nodes[0].p.bipolar);
    EXPECT_EQ (placed, (std::vector<int> { 4, 2 }));
}

// A value that converts to anything: an aggregate takes as many of them as it has members.
struct AnyValue
{
    // Never run: the conversion is needed only so that the compiler accepts the object as any
    // member's initial value. It has a body that returns an empty value to be complete.
    template <typename T>
    constexpr operator T() const { return T {}; }
};

// Counts the members of an aggregate while compiling. It starts with no values and adds one as
// long as T can still be built; for a struct of three members the fourth value no longer fits, and
// the three held are the answer.
template <typename T, typename... Values>
constexpr size_t memberCount (Values... values)
{
    // Inside a template, an expression in requires that doesn't compile gives false and no error.
    // That turns "one value too many" into the branch that ends the recursion.
    if constexpr (requires { T { values..., AnyValue {} }; })
        return memberCount<T> (values..., AnyValue {});
    else
        return sizeof... (Values);
}

// A field added to NodeParams without its row does not build.
static_assert (memberCount<NodeParams>() == std::size (nodeFields));

// Each row holds pointers to members, and its type says which one is set. What isn't a flag or a
// whole number is read through real, positions included. A double holds both an int and a float
// exactly, so nothing is lost in the comparison.
template <typename Owner>
double valueOf (const Owner& owner, const Field<Owner>& field)
{
    if (field.type == FieldType::flag)
        return owner.*field.flag ? 1.0 : 0.0;
    if (field.type == FieldType::whole)
        return owner.*field.whole;
    return owner.*field.real;
}

// Every field of the tables through a written and read session: it is written under its name
// (or not at all when not stored), takes either end of its range, reads its fallback when absent,
// and beyond its range is clamped or, where the table says so, refuses the file; and the
// attribute changes its own member only.
TEST_F (SessionFileTest, FieldTablesRoundTripNamesDefaultsAndRanges)
{
    // The order of these nodes is fixed by nodeIndex below: 0 is a plain voice, 1 a sampler and 2
    // a parked node with a patch. Between them they carry the attributes of the whole node table.
    LiveMap map;
    Node pad = make (0);
    pad.p.group = 1;
    map.nodes.push_back (pad);
    Node sampler = make (8);
    sampler.p.group = 1;
    sampler.sound->filePath = sample.getFullPathName();
    map.nodes.push_back (sampler);
    map.nodes.push_back (parkedOmnisphere (randomBytes (40, 3)));
    const auto written = createSessionXml (map);

    // Runs one table. elementOf finds the element that carries a row's attribute, and ownerOf
    // finds the object in a map that holds its member, so the same steps serve the map, the
    // palette and the nodes.
    auto check = [&] (const auto& table, auto elementOf, auto ownerOf)
    {
        using Owner = std::decay_t<decltype (ownerOf (map, table[0]))>;
        // The comparison is made with the map as it was read, not with the one that was written,
        // because reading may change values that have nothing to do with the attribute under test.
        const auto baseline = read (written->toString());
        ASSERT_TRUE (baseline.ok) << baseline.status;
        std::set<const void*> members;
        for (const auto& field : table)
        {
            SCOPED_TRACE (field.name);
            // The address of the member identifies it whatever its type is. Two rows that point to
            // the same member would give the same address, and the second insert would fail.
            const void* member = field.type == FieldType::flag ? (const void*) &(ownerOf (map, field).*field.flag)
                               : field.type == FieldType::whole ? (const void*) &(ownerOf (map, field).*field.whole)
                                                                : (const void*) &(ownerOf (map, field).*field.real);
            EXPECT_TRUE (members.insert (member).second) << "a second row for one member";
            juce::XmlElement* e = elementOf (*written, field);
            ASSERT_NE (e, nullptr);
            if (field.has (fieldNotStored))
            {
                EXPECT_FALSE (e->hasAttribute (field.name));
                continue;
            }
            ASSERT_TRUE (e->hasAttribute (field.name));
            // These rows are read by code outside the table's common path, so the table's rules
            // for ranges and fallbacks don't describe them. Only the written name is checked here.
            if (field.has (fieldReadApart))
                continue;

            // The value read back with the attribute's text (removed when empty), none when the
            // file is refused; every other field of the table must keep its baseline value.
            auto readWith = [&] (const juce::String& text) -> std::optional<double>
            {
                // Works on a copy, so one edit can't reach the next probe. The element has to be
                // looked up again inside the copy, since e belongs to the untouched document.
                juce::XmlElement edited (*written);
                auto* target = elementOf (edited, field);
                if (text.isEmpty())
                    target->removeAttribute (field.name);
                else
                    target->setAttribute (field.name, text);
                const auto r = read (edited.toString());
                if (! r.ok)
                    return std::nullopt;
                const Owner& owner = ownerOf (r.map, field);
                const Owner& before = ownerOf (baseline.map, field);
                for (const auto& other : table)
                {
                    // Shows that an attribute sets its own member and no other. A row with a wrong
                    // member pointer would change a neighbour and be caught here with that
                    // neighbour's name.
                    if (&other != &field && ! other.has (fieldReadApart))
                    {
                        EXPECT_EQ (valueOf (owner, other), valueOf (before, other)) << other.name;
                    }
                }
                return valueOf (owner, field);
            };
            auto textOf = [&] (double v) { return field.type == FieldType::whole ? juce::String ((int) v) : juce::String (v, 3); };
            // Bounds and fallbacks are kept as double, but the member is a float. A value such as
            // 0.1 has to be rounded to float first, or the exact comparison would fail on the last
            // digits.
            auto stored = [&] (double v) { return field.type == FieldType::whole ? v : (double) (float) v; };

            // An empty text removes the attribute. A row with fieldKeepsValue then leaves what a
            // new object has, and the others take their fallback.
            EXPECT_EQ (readWith ({}), field.has (fieldKeepsValue) ? Owner {}.*field.real : stored (field.fallback));
            if (field.type == FieldType::flag)
            {
                EXPECT_EQ (readWith ("1"), 1.0);
                EXPECT_EQ (readWith ("0"), 0.0);
                continue;
            }

            // Ends at a type's own limits are probed inside them; the sampler's window must stay
            // open, so its start is not probed at the top nor its end at the bottom.
            const juce::String name (field.name);
            const bool typeLimits = field.type == FieldType::real && field.hi == FLT_MAX;
            const double lo = field.lo == -FLT_MAX ? -12.5 : field.lo;
            const double hi = typeLimits ? 12.5 : field.hi;
            // Gives the expected result outside the range: nothing when the file is refused, as it
            // is for positions, or else the bound itself. For a range of 0 to 1, a 2 reads as 1,
            // and a -1 reads as 0.
            const auto beyond = [&] (double bound) -> std::optional<double>
            {
                if (field.has (fieldRefusedOutside) || field.type == FieldType::position)
                    return std::nullopt;
                return stored (bound);
            };
            if (name != "start")
            {
                EXPECT_EQ (readWith (textOf (hi)), stored (hi));
            }
            // A bound at the largest int has no next whole number, so hi + 1 could not be turned
            // into an int for the text. Such bounds are left out, and the lower end has the same
            // guard below.
            if (name != "start" && ! typeLimits && field.hi < INT_MAX)
            {
                EXPECT_EQ (readWith (textOf (hi + 1)), beyond (hi));
            }
            if (name != "end")
            {
                EXPECT_EQ (readWith (textOf (lo)), stored (lo));
            }
            if (name != "end" && field.lo > INT_MIN && field.lo != -FLT_MAX)
            {
                EXPECT_EQ (readWith (textOf (lo - 1)), beyond (lo));
            }
        }
    };

    auto nodeElement = [] (juce::XmlElement& root, int index)
    {
        // Counts Node elements only, so the Palette and Link children before them don't shift the
        // index. With too few nodes it returns null, which the assert in check reports.
        int i = 0;
        for (auto* e : root.getChildWithTagNameIterator ("Node"))
            if (i++ == index)
                return e;
        return (juce::XmlElement*) nullptr;
    };
    // A row is tested on a node that really has the attribute: the sampler's rows on the sampler,
    // the patch's rows on the parked node, the rest on the plain voice.
    auto nodeIndex = [] (const Field<NodeParams>& field)
    { return field.has (fieldInOmnisphere) ? 2 : (field.has (fieldSamplerOnly) ? 1 : 0); };
    auto rootElement = [] (juce::XmlElement& root, const auto&) { return &root; };
    auto theMap = [] (const LiveMap& m, const auto&) -> const LiveMap& { return m; };
    // Both tables are attributes of the root element and members of LiveMap itself, so they share
    // the two helpers. Each call checks for double members within its own table.
    check (mapFields, rootElement, theMap);
    check (masterFields, rootElement, theMap);
    check (paletteFields, [] (juce::XmlElement& root, const auto&) { return root.getChildByName ("Palette"); },
           [] (const LiveMap& m, const auto&) -> const Palette& { return m.palette; });
    check (nodeFields,
           [&] (juce::XmlElement& root, const Field<NodeParams>& field)
           {
               // The patch's fields are attributes of a child of the node, though their members
               // sit in the same NodeParams as the rest. That is why element and owner are found
               // by separate functions.
               auto* e = nodeElement (root, nodeIndex (field));
               return field.has (fieldInOmnisphere) ? e->getChildByName ("Omnisphere") : e;
           },
           [&] (const LiveMap& m, const Field<NodeParams>& field) -> const NodeParams&
           { return m.nodes[(size_t) nodeIndex (field)].p; });
}

TEST_F (SessionFileTest, PartEdgeCasesLoad)
{
    // The same two nodes as in the first version's example. From schema 5 on, the route attribute
    // has no effect: no links are made from it and no generator is added.
    const juce::String example = "<Node id='1' kind='0' route='2'/><Node id='2' kind='10' route='0'/>";
    const auto schema5 = read ("<Korvel schema='5'>" + example + "</Korvel>");
    ASSERT_TRUE (schema5.ok) << schema5.status;
    EXPECT_EQ (schema5.map.nodes.size(), 2u);
    EXPECT_TRUE (schema5.map.links.empty());

    // An empty session is a valid file with schema 9, while the same root with schema 4 or with
    // none is refused in the test of broken files.
    EXPECT_TRUE (read ("<Korvel schema='9'/>").ok);
    EXPECT_TRUE (read (session (node ("id='1' kind='11'") + "<Link from='1' to='1' port='1'/>")).ok);

    const auto first = read (session (node ("id='1' kind='0'")));
    const auto second = read (session (node ("id='1' kind='0'")));
    ASSERT_TRUE (first.ok && second.ok);
    // Both files use the id 1. The ids in the maps come from the shared counter, so nodes of two
    // sessions opened one after the other don't collide.
    EXPECT_GT (second.map.nodes[0].p.id, first.map.nodes[0].p.id);
}

TEST_F (SessionFileTest, FirstVersionExampleConverts)
{
    // Without a schema the file is converted: route names the target of a node's audio, and 0 is
    // the master. The pad goes to the delay, the delay to the master, and a generator is added to
    // play the pad.
    const auto r = read ("<Korvel><Node id='1' kind='0' route='2'/><Node id='2' kind='10' route='0'/></Korvel>");
    ASSERT_TRUE (r.ok) << r.status;
    const auto& m = r.map;
    ASSERT_EQ (m.nodes.size(), 3u);
    const auto& pad = m.nodes[0].p;
    const auto& delay = m.nodes[1].p;
    const auto& generator = m.nodes[2].p;
    EXPECT_EQ (generator.kind, 14);
    // The file holds no positions, so they come from layoutSlot: the pad is slot 0 of 2 at (100,
    // -80), the delay slot 1 at (200, -80). The generator isn't counted as a slot; it lies on the
    // pad's line at 1.38 times the distance.
    EXPECT_EQ (pad.x, 100.0f);
    EXPECT_EQ (pad.y, -80.0f);
    EXPECT_EQ (delay.x, 200.0f);
    EXPECT_EQ (pad.group, 1);
    EXPECT_EQ (delay.group, 2);
    EXPECT_EQ (generator.group, 1);
    EXPECT_EQ (generator.x, 100.0f * 1.38f);
    EXPECT_EQ (generator.y, -80.0f * 1.38f);
    // The generator takes over seed and activity from the voice it plays.
    EXPECT_EQ (generator.seed, pad.seed);
    EXPECT_EQ (generator.activity, pad.activity);
    ASSERT_EQ (m.links.size(), 3u);
    // findLink gives the position of a link, so 0 or more means that it is there. With the count
    // of three above, no other link can exist.
    EXPECT_GE (m.findLink (pad.id, delay.id, portAudio), 0);
    EXPECT_GE (m.findLink (delay.id, 0, portAudio), 0);
    EXPECT_GE (m.findLink (generator.id, pad.id, portNotes), 0);
    // One cluster is placed, the pad's. The delay has group 2 but gets no stage placement, as it
    // is no instrument.
    EXPECT_EQ (placed, (std::vector<int> { 1 }));
    EXPECT_FALSE (pad.bipolar);
}

TEST_F (SessionFileTest, FirstVersionWithNoteEffectsConverts)
{
    // A pad to the master, an arpeggiator playing the pad, a note-length effect with no route.
    const auto r = read ("<Korvel><Node id='1' kind='0'/><Node id='2' kind='22' route='1'/>"
                         "<Node id='3' kind='24'/></Korvel>");
    ASSERT_TRUE (r.ok) << r.status;
    const auto& m = r.map;
    // Three nodes from the file and one generator for each of them, added at the end in the same
    // order: nodes 3, 4 and 5 play nodes 0, 1 and 2.
    ASSERT_EQ (m.nodes.size(), 6u);
    const int pad = m.nodes[0].p.id, arp = m.nodes[1].p.id, length = m.nodes[2].p.id;
    EXPECT_GE (m.findLink (pad, 0, portAudio), 0);
    EXPECT_GE (m.findLink (arp, pad, portNotes), 0);
    EXPECT_EQ (m.nodes[3].p.kind, 14);
    EXPECT_GE (m.findLink (m.nodes[3].p.id, pad, portNotes), 0);
    EXPECT_EQ (m.nodes[4].p.kind, 15); // note effects get an "Ostinato"
    EXPECT_GE (m.findLink (m.nodes[4].p.id, arp, portNotes), 0);
    EXPECT_GE (m.findLink (m.nodes[5].p.id, length, portNotes), 0);
    // The five are pad to master, arpeggiator to pad, and the three generators to their nodes. The
    // pad has no route and goes to the master, whereas the note-length effect without one gets no
    // outgoing link.
    EXPECT_EQ (m.links.size(), 5u);

    // Still all or nothing: a route to a node that is not there, or notes into an effect.
    EXPECT_FALSE (read ("<Korvel><Node id='1' kind='22' route='5'/></Korvel>").ok);
    EXPECT_FALSE (read ("<Korvel><Node id='1' kind='22' route='2'/><Node id='2' kind='11'/></Korvel>").ok);
    // A route that isn't a number refuses the file like any other bad number; it isn't taken for
    // 0, which would connect the node to the master.
    EXPECT_FALSE (read ("<Korvel><Node id='1' kind='0' route='x'/></Korvel>").ok);
}

TEST_F (SessionFileTest, PluginOutsideTheVst3FoldersIsNeverLoaded)
{
    const auto state = randomBytes (300, 9);
    // The second path begins with the VST3 folder but leaves it through "..", so comparing the
    // start of the text isn't enough; it has to be resolved first.
    const auto text = session ("<Node id='1' kind='13' param='2' vst='" + encodePluginState (state) + "' file='"
                               + outside.getFullPathName() + "'/>"
                               + "<Node id='2' kind='13' file='" + vst3.getFullPathName() + "/../elsewhere/Rogue.vst3'/>");
    const auto r = read (text);
    ASSERT_TRUE (r.ok) << r.status;
    EXPECT_EQ (loads, 0);
    // The status names the first plug-in and counts the others, which keeps the line short when
    // many are left out.
    EXPECT_EQ (r.status, utf8 ("Opened · test.korvel   /   Plug-in outside the VST3 folders not loaded · ")
                             + outside.getFullPathName() + " and 1 more");
    const auto& n = r.map.nodes[0];
    EXPECT_EQ (n.sound->plugin, nullptr);
    EXPECT_EQ (n.p.kind, 13);
    // The file asks for parameter 2, but without an instance there is nothing to drive, so it is
    // set to -1. Path, kind and state stay.
    EXPECT_EQ (n.p.param, -1);
    EXPECT_EQ (n.sound->filePath, outside.getFullPathName());

    // Saved again, the path and the state are still there.
    const auto again = createSessionXml (r.map);
    const auto* e = again->getChildByName ("Node");
    EXPECT_EQ (e->getStringAttribute ("file"), outside.getFullPathName());
    EXPECT_EQ (e->getStringAttribute ("vst"), encodePluginState (state));
    // A node without an instance isn't written as parked on that ground alone. Marked as parked it
    // would need a patch bank, and the saved file would be refused when opened.
    EXPECT_FALSE (e->hasAttribute ("parked"));
}

TEST_F (SessionFileTest, HostedStateAndParameterAreRestored)
{
    const auto state = randomBytes (64, 4);
    // Parameter 3 is the highest of the instance's 4. It survives only because the plug-in is
    // loaded before the index is checked.
    const auto r = read (session ("<Node id='1' kind='9' param='3' vst='" + encodePluginState (state) + "' file='"
                                  + instrument.getFullPathName() + "'/>"));
    ASSERT_TRUE (r.ok) << r.status;
    const auto& n = r.map.nodes[0];
    ASSERT_NE (n.sound->plugin, nullptr);
    EXPECT_EQ (shown (heldState (*n.sound->plugin)), shown (state));
    EXPECT_EQ (n.p.param, 3);
    EXPECT_EQ (r.omnisphere, nullptr); // not the Omnisphere plug-in
    // An "Omnisphere" child on another plug-in is ignored.
    const auto other = read (session ("<Node id='1' kind='9' file='" + instrument.getFullPathName()
                                      + "'><Omnisphere bank='F' key='500'/></Node>"));
    ASSERT_TRUE (other.ok) << other.status;
    EXPECT_TRUE (other.map.nodes[0].bank.isEmpty());
}

TEST_F (SessionFileTest, SavingReplacesWholeOrLeavesThePreviousFile)
{
    LiveMap map;
    map.nodes.push_back (make (0));
    const auto xml = createSessionXml (map);
    const auto folder = root.getChildFile ("saves");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("a.korvel");

    juce::String status;
    // The old content is something that can't be taken for a session, so the comparison after
    // saving shows a full replacement and not a text written over the start of the old one.
    ASSERT_TRUE (target.replaceWithText ("previous"));
    ASSERT_TRUE (saveSessionFile (map, target, status));
    EXPECT_EQ (status, utf8 ("Saved · a.korvel"));
    EXPECT_EQ (target.loadFileAsString(), xml->toString());
    const auto opened = readSessionFile (target, services);
    EXPECT_TRUE (opened.ok);
    EXPECT_EQ (opened.status, utf8 ("Opened · a.korvel"));

    ASSERT_TRUE (target.replaceWithText ("previous"));
    // On POSIX systems a file can be replaced by a rename even when it is read-only, because that
    // depends on the folder. The test fixes that the flag on the file itself stops the save and
    // keeps the content.
    ASSERT_TRUE (target.setReadOnly (true));
    EXPECT_FALSE (saveSessionFile (map, target, status));
    EXPECT_EQ (status, "Could not save session");
    EXPECT_EQ (target.loadFileAsString(), "previous");
    // Made writable again so that the folder can be cleaned up on systems where a read-only file
    // can't be deleted.
    ASSERT_TRUE (target.setReadOnly (false));

    // Two targets that can't be written: a folder in place of a file, and a file whose folder
    // doesn't exist. The missing folder isn't created for it.
    EXPECT_FALSE (writeSessionFile (*xml, folder));
    EXPECT_FALSE (writeSessionFile (*xml, folder.getChildFile ("missing/b.korvel")));
    // The one entry is a.korvel. Any leftover from the saves that failed would make it two.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left
}

TEST_F (SessionFileTest, MutatedFilesNeverCrashNorHalfLoad)
{
    // A seed document with a bit of everything, mutated a few thousand times.
    LiveMap map;
    // The positions are used for the links below: 0 is the voice, 3 the audio effect of kind 11, 5
    // the generator and 6 the arpeggiator. A kind added in the middle moves them.
    for (int kind : { 0, 8, 9, 11, 13, 14, 22, 30, 35 })
    {
        Node n = make (kind);
        n.p.group = 1;
        if (kind == 8)
        {
            n.sound->filePath = sample.getFullPathName();
            n.filter.active = true;
        }
        if (kind == 9)
            n = parkedOmnisphere (randomBytes (40, 3));
        if (kind == 13)
        {
            n.sound->plugin = stateInstance ("Echo");
            n.sound->filePath = effect.getFullPathName();
        }
        map.nodes.push_back (n);
    }
    // A full chain from generator to arpeggiator to voice to effect to master, so mutations can
    // hit note links, audio links and the ids on either end.
    ASSERT_TRUE (map.connect (map.nodes[5].p.id, map.nodes[6].p.id, 0, 1.0f));
    ASSERT_TRUE (map.connect (map.nodes[6].p.id, map.nodes[0].p.id, 0, 1.0f));
    ASSERT_TRUE (map.connect (map.nodes[0].p.id, map.nodes[3].p.id, 1, 1.0f));
    ASSERT_TRUE (map.connect (map.nodes[3].p.id, 0, 1, 1.0f));
    const auto seed = write (map).toStdString();
    // Lets go of the seed's own Sounds. They are in the list too, and would otherwise be counted
    // as survivors of a refused file in the loop.
    map = LiveMap();
    // If the unmutated seed were refused, nearly all rounds would test the same early refusal and
    // show little.
    ASSERT_TRUE (read (juce::String (seed)).ok);

    // Then every third round one of the small files that once went wrong, as bytes from a file.
    auto hostile = korvel::test::hostileSessions (omnisphere);
    hostile.push_back (session ("<Node id='1' kind='13' vst='" + encodePluginState (korvel::test::wrappedState ("<a>\xc3"))
                                + "' file='" + effect.getFullPathName() + "'/>").toStdString());
    juce::Random random (2024);
    int accepted = 0;
    for (int round = 0; round < 12000; ++round)
    {
        // Rounds 2, 5, 8 and so on take the small files in turn, the first at 2 / 3 = 0, the
        // second at 5 / 3 = 1. Of the 12000 rounds that is 4000, and the other 8000 start from the
        // seed.
        const auto& from = round % 3 == 2 ? hostile[(size_t) (round / 3) % hostile.size()] : seed;
        const auto text = korvel::test::mutateSession (from, random);
        // Read as bytes, since a mutation may leave text that isn't valid UTF-8.
        const auto r = readBytes (text);
        if (r.ok)
        {
            ++accepted;
            // A mutation that still opens must give a map that keeps its own rules, so an accepted
            // file is checked as strictly as a refused one.
            korvel::test::expectSoundMap (r.map);
        }
        else
        {
            EXPECT_TRUE (r.map.nodes.empty() && r.map.links.empty());
            EXPECT_FALSE (r.status.isEmpty());
            // Only the Omnisphere instance offered to be kept may outlive a refused file.
            EXPECT_LE (livingSounds(), r.omnisphere != nullptr ? 1 : 0);
        }
        // Starts the next round with an empty list; Sounds of earlier rounds don't enter its
        // count, and the list doesn't grow over thousands of rounds.
        sounds.clear();
        // Stops at the first failure, also one raised inside the helper, and prints the text that
        // caused it. Later rounds would bury it under further messages.
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "after round " << round << " on:\n" << text;
            break;
        }
    }
    EXPECT_GT (accepted, 0); // some mutations keep the file readable
}
