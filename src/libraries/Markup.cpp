#include "libraries/Markup.h"
#include <cstdint>
#include <cstring>

namespace korvel::markup
{
bool isUtf8 (std::string_view bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*> (bytes.data());
    const auto* end = p + bytes.size();
    while (p < end)
    {
        // Eight ASCII bytes at a time: sessions are almost all ASCII.
        if (end - p >= 8)
        {
            uint64_t word;
            std::memcpy (&word, p, 8);
            constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            if (((word | ((word - ones) & ~word)) & highs) == 0)
            {
                p += 8;
                continue;
            }
        }
        const uint8_t lead = *p;
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        int extra;
        uint32_t lowest;
        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; lowest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; lowest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; lowest = 0x10000; }
        else
            return false;
        if (end - p <= extra)
            return false;
        uint32_t code = lead & (0x3f >> extra);
        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

namespace
{
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isEntityChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}
}

bool isPlainXml (std::string_view text, int maxDepth, const ElementVisitor& visit)
{
    size_t p = 0;
    const size_t end = text.size();
    int depth = 0;
    bool beforeAnything = true; // only blanks so far: where the declaration may stand

    auto at = [&] (size_t i) { return i < end ? text[i] : '\0'; };
    auto startsWith = [&] (std::string_view prefix) { return text.compare (p, prefix.size(), prefix) == 0; };
    auto skipPast = [&] (std::string_view close)
    {
        const auto found = text.find (close, p);
        if (found == std::string_view::npos)
            return false;
        p = found + close.size();
        return true;
    };
    auto readName = [&]
    {
        const size_t start = p;
        while (p < end && isNameChar (text[p]))
            ++p;
        return text.substr (start, p - start);
    };
    auto skipSpace = [&]
    {
        while (p < end && isSpace (text[p]))
            ++p;
    };
    // At an ampersand: a simple entity, up to its semicolon. The parser takes anything else
    // in its own way: text that names markup becomes elements, and in an attribute value a
    // broken one can swallow the closing quote, after which it reads the rest differently.
    auto skipEntity = [&]
    {
        ++p;
        for (int n = 0; at (p) != ';'; ++p, ++n)
            if (n > 12 || ! isEntityChar (at (p)))
                return false;
        ++p;
        return true;
    };

    while (p < end)
    {
        const char c = text[p];
        if (c != '<' && isSpace (c))
        {
            ++p;
            continue;
        }
        const bool leading = beforeAnything;
        beforeAnything = false;
        if (c == '&')
        {
            if (! skipEntity())
                return false;
            continue;
        }
        if (c != '<')
        {
            ++p;
            continue;
        }
        if (startsWith ("<?"))
        {
            // The declaration alone: the parser hangs on an instruction followed by text.
            if (! leading || ! startsWith ("<?xml") || ! (isSpace (at (p + 5)) || at (p + 5) == '?'))
                return false;
            p += 5;
            if (! skipPast ("?>"))
                return false;
            continue;
        }
        // Comments and CDATA: skipped whole, as the parser skips them.
        if (startsWith ("<!--"))
        {
            p += 4;
            if (! skipPast ("-->"))
                return false;
            continue;
        }
        if (startsWith ("<![CDATA["))
        {
            p += 9;
            if (! skipPast ("]]>"))
                return false;
            continue;
        }
        ++p;
        if (at (p) == '/')
        {
            ++p;
            if (readName().empty())
                return false;
            skipSpace();
            if (at (p) != '>' || --depth < 0)
                return false;
            ++p;
            continue;
        }
        const auto name = readName();
        if (name.empty())
            return false;
        if (depth + 1 > maxDepth || (visit && ! visit (name, depth + 1)))
            return false;
        for (;;)
        {
            skipSpace();
            if (at (p) == '/')
            {
                ++p;
                if (at (p) != '>')
                    return false;
                ++p;
                break;
            }
            if (at (p) == '>')
            {
                ++p;
                ++depth;
                break;
            }
            if (readName().empty())
                return false;
            skipSpace();
            if (at (p) != '=')
                return false;
            ++p;
            skipSpace();
            const char quote = at (p);
            if (quote != '"' && quote != '\'')
                return false;
            ++p;
            const auto close = text.find (quote, p);
            if (close == std::string_view::npos)
                return false;
            // No markup inside a value (the writer escapes "<"), so the parser can never be led
            // to see some that this pass did not. Values are long (plug-in states) and rarely
            // hold an entity: look for one first.
            if (std::memchr (text.data() + p, '<', close - p) != nullptr)
                return false;
            while (const void* ampersand = std::memchr (text.data() + p, '&', close - p))
            {
                p = (size_t) (static_cast<const char*> (ampersand) - text.data());
                if (! skipEntity() || p > close)
                    return false;
            }
            p = close + 1;
        }
    }
    return depth == 0;
}

bool isSafeStateBlock (const void* data, size_t size)
{
    // As getXmlFromBinary reads it: the magic number, then a signed length, then the text.
    constexpr uint32_t magic = 0x21324356; // "VC2!" read little-endian
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (size <= 8)
        return true;
    auto little = [bytes] (size_t at)
    {
        return (uint32_t) bytes[at] | (uint32_t) bytes[at + 1] << 8 | (uint32_t) bytes[at + 2] << 16
             | (uint32_t) bytes[at + 3] << 24;
    };
    if (little (0) != magic)
        return true;
    const auto length = (int32_t) little (4);
    if (length <= 0)
        return true;
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    size_t count = std::min (size - 8, (size_t) length);
    // The parser stops at a NUL; what follows it is never read.
    if (const void* nul = std::memchr (text, 0, count))
        count = (size_t) (static_cast<const char*> (nul) - text);
    const std::string_view wrapped (text, count);
    return isUtf8 (wrapped) && isPlainXml (wrapped, 32);
}
}
