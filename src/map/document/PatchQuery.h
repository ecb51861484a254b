#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// The patch browser's four filter texts, kept in every Omnisphere node; empty = no filter.
struct PatchQuery
{
    juce::String bankFilter, categoryFilter, detailFilter, search;
    bool operator== (const PatchQuery&) const = default;
};
}
