#include "omni-library-maker/OmniFixture.h"
#include <iostream>

// omni-library-maker <folder> [patches] [--without CATEGORY]...: writes the generated Omnisphere
// library (360 patches unless given) for KORVEL_OMNISPHERE_LIBRARY to point at, leaving out the
// patches of every category named after --without.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    juce::StringArray without;
    for (int i = args.indexOf ("--without"); i >= 0; i = args.indexOf ("--without"))
    {
        if (i + 1 >= args.size())
            args.clear(); // a --without without its category
        else
            without.add (args[i + 1]);
        args.removeRange (i, 2);
    }
    if (args.size() < 1 || args.size() > 2)
    {
        std::cerr << "usage: omni-library-maker <folder> [patches] [--without CATEGORY]...\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const int count = args.size() == 2 ? args[1].getIntValue() : 360;
    if (count < 1 || count > 1000000)
    {
        std::cerr << "omni-library-maker: patches must be 1 to 1000000\n";
        return 2;
    }
    int written = 0;
    for (auto& container : korvel::fixture::standardLibrary (count))
    {
        std::erase_if (container.patches, [&without] (const auto& patch) { return without.contains (patch.category); });
        written += (int) container.patches.size();
        if (! korvel::fixture::writeContainer (folder, container))
        {
            std::cerr << "omni-library-maker: cannot write " << folder.getFullPathName() << "\n";
            return 1;
        }
    }
    std::cout << written << " patches in " << folder.getFullPathName() << "\n";
    return 0;
}
