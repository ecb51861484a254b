#pragma once
#include "map/document/LiveMap.h"
#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// Session files (".korvel"): one LiveMap as an XML element "Korvel". Writing reads the map
// and each node's Sound and changes nothing; reading builds a new map that the caller swaps
// in only when the whole file was good. Message thread only (plug-in states are asked for
// and handed back directly).
namespace korvel
{
constexpr int sessionSchema = 9;

// The whole document for a map, attributes and children in their fixed order.
std::unique_ptr<juce::XmlElement> createSessionXml (const LiveMap& map);

// Writes the document beside the target first and then replaces it, so a failed or
// interrupted save leaves the previous file as it was. False when the target is a folder,
// is read-only, or the write or the replace fails.
bool writeSessionFile (const juce::XmlElement& session, const juce::File& file);

// Saves a map as above and puts the result into `status`: "Saved · " and the file's name, or
// "Could not save session".
bool saveSessionFile (const LiveMap& map, const juce::File& file, juce::String& status);

// What reading needs from the model root; each member must be set.
struct SessionServices
{
    // A fresh node of a kind with its own new Sound; advances *nextId and takes it as id.
    std::function<Node (int kind)> newNode;
    // Loads a plug-in bundle (asPlugin) or an audio file into the node and its Sound. On
    // failure `status` holds the loader's reason.
    std::function<bool (Node& node, const juce::File& file, bool asPlugin, juce::String& status)> loadFile;
    // Canvas position of cluster index (0-based) of count in a new map.
    std::function<juce::Point<float> (int index, int count)> layoutSlot;
    // Stage placement of the instruments of the listed clusters.
    std::function<void (LiveMap& map, const std::vector<int>& clusters)> placeVoices;
    // The last node id handed out; renumbering continues after it.
    int* nextId = nullptr;
};

struct SessionRead
{
    bool ok = false;
    LiveMap map;                       // the new map; empty when !ok
    juce::String status;               // the status text, on success "Opened · " + name ...
    std::shared_ptr<Sound> omnisphere; // the first hosted Omnisphere sound met, even on failure
};

// Reads a session document from text; `name` is what "Opened · " shows. Nothing outside the
// text is ever read: documents with a DOCTYPE (and so entities) are refused, and so is any
// text that sessionTextProblem finds fault with.
SessionRead readSession (const juce::String& text, const juce::String& name, const SessionServices& services);
// Reads a session from a file's bytes: UTF-8 only (after an optional byte-order mark), since
// the framework would decode anything else as another encoding and silently change every
// text that is not ASCII. Then as readSession.
SessionRead readSessionData (std::string_view bytes, const juce::String& name, const SessionServices& services);
// Reads a regular file of at most maxSessionBytes, then as readSessionData.
SessionRead readSessionFile (const juce::File& file, const SessionServices& services);

// The most bytes a session file may have: far above a map at capacity (about 34 MB with 92
// parked plug-in states), and a bound on what a named device or a damaged file can cost.
constexpr size_t maxSessionBytes = (size_t) 256 << 20;

// Why a session text must not be parsed, or empty when it may be: it must be plain XML
// nested at most 8 deep, and hold at most maxNodes "Node" and maxLinks "Link" elements
// under its root. Cheap: one pass, no tree.
juce::String sessionTextProblem (std::string_view text);

// The "Filter" child of a sampler node element: when present the filter becomes active and
// takes its fields. False when one of its numbers is not a finite number (filter untouched).
bool readSampleFilter (SampleFilter& filter, const juce::XmlElement& node);
}
