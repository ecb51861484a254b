/*
 * Checks where plug-in and library folders are looked up and which bundles count as lying inside
 * the VST3 folders. The first test works on path names and environment variables; the second
 * builds real folders, bundles and symbolic links in a temporary folder. The environment belongs
 * to the whole process, so a variable is set before the lookup that reads it and unset before the
 * defaults are checked.
 */
#include "platform/Folders.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cstdlib>

using namespace korvel;

TEST (Folders, EnvironmentOverridesAndVst3Containment)
{
    ::setenv ("KORVEL_VST3_PATH", "/tmp/korvel-a:relative/ignored:/tmp/korvel-b", 1);
    // The variable is a colon-separated list. Its relative entry is dropped, so three entries give
    // two folders in their original order.
    auto all = folders::vst3Folders();
    ASSERT_EQ (all.size(), 2);
    EXPECT_EQ (all[0].getFullPathName(), "/tmp/korvel-a");
    EXPECT_EQ (folders::vst3Folder().getFullPathName(), "/tmp/korvel-a");
    // The second folder counts as well as the first. The next path also starts with its name, but
    // ".." leads to /tmp/evil.vst3, and a folder is not inside itself.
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
    // Just the end is compared, as the path before it can differ between machines.
    EXPECT_TRUE (folders::omnisphereLibrary().getFullPathName().endsWith ("Omnisphere/Settings Library/Patches/Factory"));
}

// Containment is judged on real paths: the bundle's and that of the binary the host loads.
TEST (Folders, Vst3ContainmentFollowsLinks)
{
    const test::TempFolder temp ("korvel-folders");
    const auto folder = temp / "vst3", elsewhere = temp / "elsewhere";
    ASSERT_TRUE (folder.createDirectory() && elsewhere.createDirectory());
    const test::ScopedEnvironment path ("KORVEL_VST3_PATH", folder.getFullPathName());
    const auto binaryOf = [] (const juce::File& bundle) { return folders::pluginBinary (bundle); };
    // Fixes the layout that the bundles below depend on: the binary carries the bundle's name,
    // three levels down.
    ASSERT_EQ (binaryOf (folder.getChildFile ("A.vst3")).getRelativePathFrom (folder), "A.vst3/Contents/x86_64-linux/A.so");

    auto bundleWithBinary = [&binaryOf] (const juce::File& bundle)
    {
        // Creating the file also creates its parent folders, so an empty file is enough to stand
        // for a bundle.
        EXPECT_TRUE (binaryOf (bundle).create());
        return bundle;
    };
    const auto inside = bundleWithBinary (folder.getChildFile ("Inside.vst3"));
    const auto away = bundleWithBinary (elsewhere.getChildFile ("Away.vst3"));
    // The object is the target and the argument is the link to make. "Gone" is never created, so
    // the link to it dangles.
    ASSERT_TRUE (away.createSymbolicLink (folder.getChildFile ("Away.vst3"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("Elsewhere"), true));
    ASSERT_TRUE (folder.getChildFile ("Gone").createSymbolicLink (folder.getChildFile ("Dangling.vst3"), true));
    const auto borrowing = folder.getChildFile ("Borrowing.vst3");
    // A real bundle folder whose binary alone is a link. The folder has to exist first, because
    // making a link does not create its parents.
    ASSERT_TRUE (binaryOf (borrowing).getParentDirectory().createDirectory());
    ASSERT_TRUE (binaryOf (away).createSymbolicLink (binaryOf (borrowing), true));
    ASSERT_TRUE (inside.createSymbolicLink (folder.getChildFile ("Also Inside.vst3"), true));

    struct Case { juce::File bundle; bool inside; };
    const Case cases[] = {
        { inside, true },
        { folder.getChildFile ("Not Yet.vst3"), true },             // nothing there to load
        { folder.getChildFile ("Away.vst3"), false },               // a link out
        { folder.getChildFile ("Elsewhere/Away.vst3"), false },     // through a linked folder
        { folder.getChildFile ("Elsewhere/Not Yet.vst3"), false },
        { folder.getChildFile ("Dangling.vst3"), false },           // a link that leads nowhere
        { borrowing, false },                                       // its binary is a link out
        { folder.getChildFile ("Also Inside.vst3"), true },         // a link that stays inside
        { folder, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (folders::isInsideVst3Folders (c.bundle), c.inside) << c.bundle.getFullPathName();

    // A VST3 folder named through a link is where the link leads.
    const auto link = temp / "link";
    ASSERT_TRUE (folder.createSymbolicLink (link, true));
    const test::ScopedEnvironment linked ("KORVEL_VST3_PATH", link.getFullPathName());
    // Both spellings of the same bundle match, the real path and the one through the link, while
    // Away still leads out.
    EXPECT_TRUE (folders::isInsideVst3Folders (inside));
    EXPECT_TRUE (folders::isInsideVst3Folders (link.getChildFile ("Inside.vst3")));
    EXPECT_FALSE (folders::isInsideVst3Folders (link.getChildFile ("Away.vst3")));
}
