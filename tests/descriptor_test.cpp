// Descriptor ownership: the handle closes exactly once, and the listener
// leaves no descriptor behind on any of its ways out.
#include "base/unique_fd.hpp"
#include "server/net.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::size_t openDescriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

TEST(UniqueFd, ClosesOnceWhenDestroyedResetOrReplaced) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    {
        UniqueFd a(p[0]);
        UniqueFd b(std::move(a));  // the moved-from handle owns nothing
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), p[0]);
        UniqueFd c;
        c = std::move(b);
        c = std::move(c);  // moving into itself keeps it
        EXPECT_TRUE(isOpen(p[0]));
        c.reset(p[1]);  // giving it another closes the first
        EXPECT_FALSE(isOpen(p[0]));
        EXPECT_TRUE(isOpen(p[1]));
    }
    EXPECT_FALSE(isOpen(p[1]));

    int q[2];
    ASSERT_EQ(::pipe(q), 0);
    UniqueFd kept(q[0]);
    const int released = kept.release();  // no longer owned: not closed
    kept.reset(q[1]);
    kept.reset();
    EXPECT_TRUE(isOpen(released));
    EXPECT_FALSE(isOpen(q[1]));
    ::close(released);
}

TEST(Listener, OwnsItsSocketAndLeaksNoneOnFailure) {
    const std::size_t before = openDescriptors();
    {
        ListenResult first = openListener("127.0.0.1:0");
        ASSERT_TRUE(first.fd.valid()) << first.error;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ASSERT_EQ(::getsockname(first.fd.get(), reinterpret_cast<sockaddr*>(&ss), &len), 0);
        const std::string local = addressText(&ss, len);  // "127.0.0.1:port"

        // The second socket fails at bind and must be closed on the way out.
        const ListenResult second = openListener(local);
        EXPECT_FALSE(second.fd.valid());
        EXPECT_EQ(second.error, "listen tcp " + local + ": bind: address already in use");
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);

    // Failures before a socket exists name the address or the lookup.
    const ListenResult noPort = openListener("127.0.0.1");
    EXPECT_FALSE(noPort.fd.valid());
    EXPECT_EQ(noPort.error, "listen tcp: address 127.0.0.1: missing port in address");
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
