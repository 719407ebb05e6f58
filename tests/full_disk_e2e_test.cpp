// The audit log on a file system that fills up: a record is written whole or
// not at all, the server goes on answering, and logging resumes with whole
// records once there is space again. Runs the real server on its own small
// tmpfs, which needs the right to mount (root in CI).
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A tmpfs of `size` mounted on its own fresh directory, unmounted at the end.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const char* size) : path_(path) {
        ::mkdir(path_.c_str(), 0755);
        const std::string opts = std::string("size=") + size;
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

// Fills the file system holding `path` with a file of that name; returns its size.
std::size_t fillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    std::size_t total = 0;
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 1024; ++i) {
        const ssize_t r = ::write(fd, chunk.data(), chunk.size());
        if (r <= 0) break;
        total += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return total;
}

off_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Each line of the log: a whole record, or the test fails naming the line.
std::size_t countWholeRecords(const std::string& log) {
    static const std::regex record(
        R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[127\.0\.0\.1:\d+\] (<- RECV:|-> SEND:) 8=FIX\.4\.4\|[^\n]*\|10=\d{3}\|)");
    EXPECT_TRUE(log.empty() || log.back() == '\n') << "the log ends inside a record";
    std::istringstream in(log);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        if (std::regex_match(line, record))
            ++n;
        else
            ADD_FAILURE() << "torn record: " << line;
    }
    return n;
}

// One heartbeat round trip; false when no reply arrives.
bool heartbeat(FixClient& c) {
    c.send(heartbeatMsg());
    return c.readMessage().has_value();
}

TEST(FullDisk, RecordsAreWholeOrAbsentAndLoggingResumes) {
    TempDir dir;
    const std::string diskPath = dir.file("disk");
    SmallDisk disk(diskPath, "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs on " << diskPath << " (" << disk.error()
                     << "); this test needs root (CAP_SYS_ADMIN)";
    const std::string log = diskPath + "/quorvane.log";
    const std::string filler = diskPath + "/filler";

    const int port = freePort();
    {
        const int fd = ::open((diskPath + "/quorvane-tasks.txt").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string task = taskLine(port);
        ASSERT_EQ(::write(fd, task.data(), task.size()), static_cast<ssize_t>(task.size()));
        ::close(fd);
    }
    auto server = std::make_unique<ServerProcess>(diskPath);
    ASSERT_TRUE(server->waitForOutput("(Audit: ON)\n"));
    FixClient c("127.0.0.1", port);
    ASSERT_TRUE(c.connected());
    c.send(logonMsg());
    ASSERT_TRUE(c.readMessage());
    ASSERT_TRUE(heartbeat(c));
    ASSERT_TRUE(heartbeat(c));  // its reply follows the previous SEND record

    // The log now ends inside a page; once the disk is full, the rest of that
    // page takes a few records and then part of one.
    ASSERT_GT(fillUp(filler), 0u);
    const off_t fullAt = sizeOf(log);
    ASSERT_NE(fullAt % 4096, 0) << "the log ends on a page boundary; no record can be cut short";
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(heartbeat(c)) << "no reply while the disk is full";
    const off_t whileFull = sizeOf(log);
    EXPECT_LT(whileFull - fullAt, 4096) << "the log grew although the disk was full";
    // The last reply's record may still be on its way: it is counted below.
    const std::size_t recordsWhileFull = countWholeRecords(dir.read("disk/quorvane.log"));
    EXPECT_LT(recordsWhileFull, 6u + 200u) << "every record written despite the full disk";

    // Space again: the next records are whole, each on its own line.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(heartbeat(c));
    c.close();
    ASSERT_TRUE(server->waitForOutput("Client Disconnected"));
    const std::string text = dir.read("disk/quorvane.log");
    const std::size_t records = countWholeRecords(text);
    EXPECT_GE(records, recordsWhileFull + 10);
    EXPECT_LE(records, recordsWhileFull + 11);
    // The last ten records: the five heartbeats after space came back.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 10u);
    for (std::size_t i = lines.size() - 10; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find((lines.size() - i) % 2 == 0 ? "<- RECV: " : "-> SEND: "),
                  std::string::npos)
            << lines[i];

    server.reset();  // the server's log must be closed before unmounting
}

}  // namespace
