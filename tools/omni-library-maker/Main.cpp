#include "omni-library-maker/OmniFixture.h"
#include <iostream>

// omni-library-maker <folder> [patches]: writes the generated Omnisphere library
// (360 patches unless given) for KORVEL_OMNISPHERE_LIBRARY to point at.
int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: omni-library-maker <folder> [patches]\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const int count = argc == 3 ? juce::String (argv[2]).getIntValue() : 360;
    if (count < 1 || count > 1000000)
    {
        std::cerr << "omni-library-maker: patches must be 1 to 1000000\n";
        return 2;
    }
    if (korvel::fixture::writeLibrary (folder, count) < 0)
    {
        std::cerr << "omni-library-maker: cannot write " << folder.getFullPathName() << "\n";
        return 1;
    }
    std::cout << count << " patches in " << folder.getFullPathName() << "\n";
    return 0;
}
