/*
 * Checks who closes a descriptor as its owner is destroyed, moved, closed, reset or released, by
 * asking the system whether the raw number is still open.
 */
#include "base/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace sorvanite {
namespace {

// A closed number can be given out again by the next open, so ask before anything else is opened.
bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    // The check below is an EXPECT because gtest's ASSERT macros need a function returning void.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(FileDescriptor, ClosesWhatItOwnsWhenDestroyed)
{
    int raw = openNull();
    {
        FileDescriptor fd(raw);
        EXPECT_TRUE(fd.valid());
        EXPECT_TRUE(static_cast<bool>(fd));
        EXPECT_EQ(fd.get(), raw);
    }
    EXPECT_FALSE(isOpen(raw));

    FileDescriptor empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.get(), -1);
    EXPECT_TRUE(empty.close());
}

TEST(FileDescriptor, MovingHandsOverOwnership)
{
    int first = openNull();
    int second = openNull();
    FileDescriptor a(first);
    FileDescriptor b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), first);

    FileDescriptor c(second);
    c = std::move(b);
    EXPECT_FALSE(isOpen(second)) << "the descriptor it held before is closed";
    EXPECT_EQ(c.get(), first);
    EXPECT_TRUE(isOpen(first));

    // The reference makes this a move onto itself without naming `c` twice. An assignment that
    // closed the old descriptor before taking the new one would lose it here.
    auto& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.get(), first);
    EXPECT_TRUE(isOpen(first)) << "moving onto itself keeps the descriptor";
}

TEST(FileDescriptor, CloseResetAndRelease)
{
    int raw = openNull();
    FileDescriptor fd(raw);
    EXPECT_TRUE(fd.close());
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(fd.close()) << "a second close does nothing";

    int next = openNull();
    fd.reset(next);
    EXPECT_EQ(fd.get(), next);
    // After release the caller owns the number, so the test closes it by hand at the end.
    int released = fd.release();
    EXPECT_EQ(released, next);
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(isOpen(released)) << "a released descriptor stays open";
    ::close(released);
}

} // namespace
} // namespace sorvanite
