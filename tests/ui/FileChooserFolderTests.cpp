// Where the screens' file choosers open in a display test. A chooser the app opens to save a copy
// (of a download, of the vault's backup) starts in the working folder, and a display test's is an
// empty folder of its own (scripts/with-display.sh), never the folder beside the test programs
// where tests that run side by side write their pictures: GTK's chooser loses what it keeps for a
// file that leaves the folder it shows (a picture's temporary file renamed into place), and the
// leak checker would then fail whichever test had a chooser open.
#include "support/FileInspection.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace sorvanite;

TEST(FileChooserFolderTest, ADisplayTestRunsInAnEmptyFolderOfItsOwn)
{
    auto working = std::filesystem::current_path();
    EXPECT_NE(working, test::testProgramDirectory()) << "where the tests leave their pictures";
    EXPECT_TRUE(test::namesIn(working).empty()) << working;
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(working.parent_path(), std::filesystem::path(home).parent_path())
        << "inside the display's own temporary folder, removed with it";
    EXPECT_EQ(test::modeOf(working) & 077, 0);
}
