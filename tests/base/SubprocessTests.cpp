#include "support/PeerProcess.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// A test that needs a program the machine lacks fails and names it, instead of failing on some
// later, unexplained result.
TEST(TestPrograms, AMissingProgramIsNamed)
{
    for (const char* program : {"sorvanite-no-such-program", "/usr/bin/sorvanite-no-such-program"}) {
        try {
            test::runProcess({program, "--version"});
            ADD_FAILURE() << "started " << program;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("cannot start ") + program), std::string::npos)
                << error.what();
        }
        EXPECT_THROW(test::PeerProcess(program, {}), std::runtime_error);
    }
    EXPECT_EQ(test::runProcess({"sh", "-c", "echo started; exit 3"}).exitCode, 3);
}

} // namespace
} // namespace sorvanite
