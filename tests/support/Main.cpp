#include <juce_events/juce_events.h>
#include <gtest/gtest.h>
#include <cstring>

// One message manager for the whole run: plug-in hosting and timers need it.
int main (int argc, char** argv)
{
    // A Studio in a test that measures a patch starts its own executable as the probe child:
    // here that is this binary, which must not run the suite again but fail like a child that
    // cannot load the plug-in. Tests of the probe itself start the real korvel.
    if (argc > 1 && std::strcmp (argv[1], "--analyse-voice") == 0)
        return 6;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
