// What a session file must be before its text reaches the XML parser.
#include "map/SessionFile.h"
#include "libraries/Markup.h"
#include "platform/RegularFile.h"

namespace korvel
{
namespace
{
const char* const invalidSession = "Invalid session";

juce::String tooLarge()
{
    return juce::String::fromUTF8 ("Invalid session \xc2\xb7 larger than ") + juce::String ((int) (maxSessionBytes >> 20))
         + " MB";
}

SessionRead refused (const juce::String& status)
{
    SessionRead read;
    read.status = status;
    return read;
}

// The framework matches tag names without regard to case, so the counts do too (names here
// are ASCII).
bool sameName (std::string_view name, std::string_view wanted)
{
    if (name.size() != wanted.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) name[i])
            != juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) wanted[i]))
            return false;
    return true;
}
}

juce::String sessionTextProblem (std::string_view text)
{
    // Counted before the tree is built: a file far beyond the limits would otherwise cost a
    // whole document (seconds and gigabytes) before it is refused.
    int nodes = 0, links = 0;
    const auto count = [&nodes, &links] (std::string_view name, int depth)
    {
        if (depth != 2)
            return true;
        if (sameName (name, "Node"))
            return ++nodes <= maxNodes;
        if (sameName (name, "Link"))
            return ++links <= maxLinks;
        return true;
    };
    return markup::isPlainXml (text, 8, count) ? juce::String() : juce::String (invalidSession);
}

SessionRead readSessionData (std::string_view bytes, const juce::String& name, const SessionServices& services)
{
    if (bytes.size() > maxSessionBytes)
        return refused (tooLarge());
    if (bytes.substr (0, 3) == "\xef\xbb\xbf")
        bytes.remove_prefix (3);
    if (! markup::isUtf8 (bytes))
        return refused (juce::String::fromUTF8 ("Invalid session \xc2\xb7 not UTF-8 text"));
    return readSession (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), name, services);
}

SessionRead readSessionFile (const juce::File& file, const SessionServices& services)
{
    // Read as bytes first: the parser never gets a file to resolve anything against.
    juce::MemoryBlock bytes;
    switch (files::readRegular (file, maxSessionBytes, bytes))
    {
        case files::ReadResult::ok:
            break;
        case files::ReadResult::notRegular:
            return refused (juce::String::fromUTF8 ("Invalid session \xc2\xb7 not a regular file"));
        case files::ReadResult::tooLarge:
            return refused (tooLarge());
        case files::ReadResult::missing:
        case files::ReadResult::failed:
            return refused (invalidSession);
    }
    return readSessionData ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, file.getFileName(),
                            services);
}
}
