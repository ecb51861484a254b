#include "map/SessionFile.h"
#include "engine/Sound.h"
#include "map/document/Fields.h"
#include "map/document/PluginState.h"
#include <sys/stat.h>

namespace korvel
{
namespace
{
// The fields of a table that pass, in table order, as attributes of the element.
template <typename Owner, size_t n, typename Passes>
void writeFields (juce::XmlElement& e, const Owner& owner, const Field<Owner> (&table)[n], Passes&& passes)
{
    for (const auto& field : table)
    {
        if (field.has (fieldNotStored) || ! passes (field))
            continue;
        if (field.type == FieldType::flag)
            e.setAttribute (field.name, owner.*field.flag ? 1 : 0);
        else if (field.type == FieldType::whole)
            e.setAttribute (field.name, owner.*field.whole);
        else
            e.setAttribute (field.name, (double) (owner.*field.real));
    }
}

template <typename Owner, size_t n>
void writeFields (juce::XmlElement& e, const Owner& owner, const Field<Owner> (&table)[n])
{
    writeFields (e, owner, table, [] (const auto&) { return true; });
}
}

static void writeOmnisphere (juce::XmlElement& parent, const Node& node)
{
    auto* e = parent.createNewChildElement ("Omnisphere");
    if (node.p.reading().valid())
        writeFields (*e, node.p, nodeFields, [] (const auto& field) { return field.has (fieldInOmnisphere); });
    e->setAttribute ("name", displayName (node));
    e->setAttribute ("bank", node.bank);
    e->setAttribute ("category", node.category);
    e->setAttribute ("detail", node.detail);
    e->setAttribute ("bankFilter", node.query.bankFilter);
    e->setAttribute ("categoryFilter", node.query.categoryFilter);
    e->setAttribute ("detailFilter", node.query.detailFilter);
    e->setAttribute ("search", node.query.search);
}

static void writeState (juce::XmlElement& e, const Node& node)
{
    const Sound* sound = node.sound.get();
    if (sound != nullptr && sound->plugin != nullptr)
    {
        juce::MemoryBlock state;
        sound->plugin->getStateInformation (state);
        e.setAttribute ("vst", encodePluginState (state));
        return;
    }
    if (node.isOmnisphere())
        e.setAttribute ("parked", 1);
    // A parked instance's state, or the state of a plug-in that was not loaded: kept so
    // that saving never loses it.
    if (sound != nullptr && ! sound->pluginState.isEmpty())
        e.setAttribute ("vst", encodePluginState (sound->pluginState));
}

static std::unique_ptr<juce::XmlElement> writeNode (const Node& node)
{
    const auto& p = node.p;
    auto e = std::make_unique<juce::XmlElement> ("Node");
    const bool sampler = p.kind == kindSampler;
    writeFields (*e, p, nodeFields, [sampler] (const auto& field)
                 { return ! field.has (fieldInOmnisphere) && (sampler || ! field.has (fieldSamplerOnly)); });
    if (sampler)
        node.filter.writeXml (*e);

    if (node.isOmnisphere())
        writeOmnisphere (*e, node);
    e->setAttribute ("file", node.sound != nullptr ? node.sound->filePath : juce::String());
    writeState (*e, node);
    return e;
}

std::unique_ptr<juce::XmlElement> createSessionXml (const LiveMap& map)
{
    auto root = std::make_unique<juce::XmlElement> ("Korvel");
    writeFields (*root, map, mapFields);
    root->setAttribute ("schema", sessionSchema);

    // Children are collected first and linked in from the back: appending walks the
    // framework's child list each time, which is quadratic at capacity.
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    const auto& palette = map.palette;
    auto* e = children.emplace_back (std::make_unique<juce::XmlElement> ("Palette")).get();
    writeFields (*e, palette, paletteFields);
    e->setAttribute ("bank", palette.bank);
    writeFields (*root, map, masterFields);

    for (const auto& link : map.links)
    {
        auto* l = children.emplace_back (std::make_unique<juce::XmlElement> ("Link")).get();
        l->setAttribute ("from", link.from);
        l->setAttribute ("to", link.to);
        l->setAttribute ("port", link.port);
        l->setAttribute ("amount", (double) link.amount);
    }
    for (const auto& node : map.nodes)
        children.push_back (writeNode (node));
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        root->prependChildElement (child->release());
    return root;
}

// The permission bits themselves: a read-only file stays untouched even for a user (root)
// whom access() would let write, since the rename below would replace it regardless.
static bool isReadOnly (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool writeSessionFile (const juce::XmlElement& session, const juce::File& file)
{
    // Replace what a link points at, not the link itself.
    const auto target = file.isSymbolicLink() ? file.getLinkedTarget() : file;
    if (target.isDirectory() || (target.exists() && (! target.hasWriteAccess() || isReadOnly (target))))
        return false;
    // The text is made in memory (the framework writes it a character at a time), then goes
    // to a temporary file beside the target, is synced, and renamed over the target.
    juce::MemoryOutputStream text;
    session.writeTo (text);
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.getData(), text.getDataSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool saveSessionFile (const LiveMap& map, const juce::File& file, juce::String& status)
{
    const bool saved = writeSessionFile (*createSessionXml (map), file);
    status = saved ? juce::String::fromUTF8 ("Saved · ") + file.getFileName() : juce::String ("Could not save session");
    return saved;
}
}
