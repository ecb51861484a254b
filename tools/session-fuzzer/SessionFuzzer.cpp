// libFuzzer entry for session files: every input is read as a session's bytes and as a plug-in
// state block. Whatever the checks let through reaches the framework's parser; a hang shows as
// a time-out, an overrun under the sanitizers, a half-loaded map as a trap.
#include "engine/Sound.h"
#include "libraries/Markup.h"
#include "map/SessionFile.h"
#include "support/HostileSessions.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace
{
// Fixed paths, so that corpus entries naming them stay meaningful from run to run.
const juce::File fixtures ("/tmp/korvel-session-fuzz");
const juce::File vst3 = fixtures.getChildFile ("vst3");
const juce::File omnisphere = vst3.getChildFile ("Omnisphere.vst3");
const juce::File effect = vst3.getChildFile ("Echo.vst3");
const juce::File sample = fixtures.getChildFile ("rain.wav");
int nextId = 0;

Node makeNode (int kind)
{
    Node node;
    node.sound = std::make_shared<Sound>();
    node.p.id = ++nextId;
    node.p.kind = kind;
    return node;
}

SessionServices services()
{
    SessionServices s;
    s.nextId = &nextId;
    s.newNode = makeNode;
    s.loadFile = [] (Node& node, const juce::File& file, bool asPlugin, juce::String&)
    {
        node.sound->filePath = file.getFullPathName();
        if (! asPlugin)
            node.sound->sample = std::make_shared<SampleData>();
        else
            node.p.kind = file.getFileName().startsWith ("Echo") ? 13 : 9;
        return true;
    };
    s.layoutSlot = [] (int index, int count) { return juce::Point<float> ((float) index, (float) count); };
    s.placeVoices = [] (LiveMap&, const std::vector<int>&) {};
    return s;
}

// A map with a bit of everything, as the writer writes it.
std::string fullSession()
{
    LiveMap map;
    for (int kind : { 0, 8, 9, 11, 13, 14, 22, 30 })
    {
        Node n = makeNode (kind);
        if (kind == 8)
            n.sound->filePath = sample.getFullPathName();
        if (kind == 9)
        {
            n.sound->filePath = omnisphere.getFullPathName();
            n.sound->pluginState = test::wrappedState ("<VST3PluginState><IComponent>4.AAAA</IComponent></VST3PluginState>");
            n.bank = "Factory";
        }
        if (kind == 13)
        {
            n.sound->filePath = effect.getFullPathName();
            n.sound->pluginState.append ("state", 5);
        }
        map.nodes.push_back (n);
    }
    map.connect (map.nodes[5].p.id, map.nodes[0].p.id, portNotes, 1.0f);
    map.connect (map.nodes[0].p.id, map.nodes[3].p.id, portAudio, 1.0f);
    map.connect (map.nodes[3].p.id, 0, portAudio, 1.0f);
    return createSessionXml (map)->toString().toStdString();
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    for (const auto& folder : { omnisphere, effect })
        folder.createDirectory();
    sample.create();
    ::setenv ("KORVEL_VST3_PATH", vst3.getFullPathName().toRawUTF8(), 1);
    // With KORVEL_FUZZ_SEEDS set, the seed files are written there first.
    if (const char* seeds = std::getenv ("KORVEL_FUZZ_SEEDS"))
    {
        const juce::File folder (seeds);
        folder.createDirectory();
        auto files = test::hostileSessions (omnisphere);
        files.push_back (fullSession());
        const auto state = test::wrappedState (fullSession());
        files.emplace_back (static_cast<const char*> (state.getData()), state.getSize());
        for (size_t i = 0; i < files.size(); ++i)
            folder.getChildFile ("seed-" + juce::String ((int) i)).replaceWithData (files[i].data(), files[i].size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto read = readSessionData (bytes, "fuzz.korvel", services());
    if (read.ok)
    {
        if ((int) read.map.nodes.size() > maxNodes || (int) read.map.links.size() > maxLinks)
            std::abort();
        for (const auto& link : read.map.links)
            if (read.map.findNode (link.from) == nullptr || (link.to != 0 && read.map.findNode (link.to) == nullptr))
                std::abort();
    }
    else if (! read.map.nodes.empty() || ! read.map.links.empty() || read.status.isEmpty())
        std::abort();

    // The same bytes as a plug-in state: what the check lets through, the host's reader reads.
    if (size <= (size_t) std::numeric_limits<int>::max() && markup::isSafeStateBlock (data, size))
        juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return 0;
}
