#pragma once
#include <functional>
#include <string_view>

// Checks made before the framework's XML parser sees text from a file or a plug-in state.
// The parser trusts its input: it decodes UTF-8 without bounds (a lone lead byte at the end
// reads past the text), recurses once per nesting level, and loops for ever on a processing
// instruction followed by text inside an element.
namespace korvel::markup
{
// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, surrogates or
// code points above U+10FFFF, and no NUL.
bool isUtf8 (std::string_view bytes);

// Called for every start tag with its name and depth (1 for the root); false refuses the text.
using ElementVisitor = std::function<bool (std::string_view name, int depth)>;

// True when the text keeps to plain XML: elements with quoted attributes (no "<" in them),
// text and values with simple entities, comments and CDATA, and at most a leading XML declaration; no DOCTYPE (so no
// entity definitions and nothing outside the text is ever read) and no other processing
// instruction. Every element must be closed and nest at most maxDepth deep.
bool isPlainXml (std::string_view text, int maxDepth, const ElementVisitor& visit = {});

// A plug-in state block as juce::AudioProcessor::copyXmlToBinary wraps XML ("VC2!", a 32-bit
// length, the text): true when juce::AudioProcessor::getXmlFromBinary can read it safely,
// that is when it holds no such wrapper or the wrapped text (up to a NUL) is UTF-8 and plain
// XML. JUCE's VST3 host reads every state it hands to a plug-in this way.
bool isSafeStateBlock (const void* data, size_t size);
}
