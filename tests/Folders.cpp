#include "platform/Folders.h"
#include <gtest/gtest.h>
#include <cstdlib>

using namespace korvel;

TEST (Folders, EnvironmentOverridesAndVst3Containment)
{
    ::setenv ("KORVEL_VST3_PATH", "/tmp/korvel-a:relative/ignored:/tmp/korvel-b", 1);
    auto all = folders::vst3Folders();
    ASSERT_EQ (all.size(), 2);
    EXPECT_EQ (all[0].getFullPathName(), "/tmp/korvel-a");
    EXPECT_EQ (folders::vst3Folder().getFullPathName(), "/tmp/korvel-a");
    EXPECT_TRUE (folders::isInsideVst3Folders (juce::File ("/tmp/korvel-b/Omnisphere.vst3")));
    EXPECT_FALSE (folders::isInsideVst3Folders (juce::File ("/tmp/korvel-b/../evil.vst3")));
    EXPECT_FALSE (folders::isInsideVst3Folders (juce::File ("/tmp/korvel-a")));
    ::unsetenv ("KORVEL_VST3_PATH");

    auto defaults = folders::vst3Folders();
    ASSERT_EQ (defaults.size(), 3);
    EXPECT_EQ (defaults[1].getFullPathName(), "/usr/local/lib/vst3");

    ::setenv ("KORVEL_OMNISPHERE_LIBRARY", "/tmp/omni-fixture", 1);
    EXPECT_EQ (folders::omnisphereLibrary().getFullPathName(), "/tmp/omni-fixture");
    ::unsetenv ("KORVEL_OMNISPHERE_LIBRARY");
    EXPECT_TRUE (folders::omnisphereLibrary().getFullPathName().endsWith ("Omnisphere/Settings Library/Patches/Factory"));
}
