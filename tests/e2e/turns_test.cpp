// Runs of one BBS directory always take turns, also where the directory
// cannot carry a lock: it may not be read, or its file system has no locks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

namespace fs = std::filesystem;
using e2erun::Env;
using e2erun::Outcome;

// A McMail history has no header, so its size alone counts the calls: 202 bytes is one entry, and
// a call added twice would give 404.
constexpr std::size_t kMcMailEntryBytes = 202;

// dir stands before node because node's initialiser asks it for a path; members are set up in the
// order they are declared.
struct Node {
    TempDir dir;
    demo::Node node = demo::writeDemoNode(dir.file("node"));
    Env env() const {
        return {{"CONCORD", node.concordDir},
                {"TASK", "1"},
                {"MCM", node.mcmailDir},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
    std::string history() const { return readBytesOf(node.mcmailDir + "/MCMAIL1.INH"); }
    // Everything open to all, the BBS directory searchable and writable only.
    void openToAllButTheListing() const {
        ::chmod(dir.path.c_str(), 0711);
        // The walk must be over before the BBS directory loses its read bit, as it has to list
        // that directory itself. It also leaves out its own starting point, so the root gets its
        // mode separately. With 0333 a file in the directory still opens by name, but the
        // directory cannot be opened for reading, which a lock on it would need.
        for (const auto& entry : fs::recursive_directory_iterator(node.root)) {
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
        }
        ::chmod(node.root.c_str(), 0777);
        ::chmod(node.concordDir.c_str(), 0333);
    }
};

// The lock file of this host that stands for `directory`.
std::string hostLockOf(const std::string& directory, const std::string& what = "turn") {
    struct stat st {};
    EXPECT_EQ(::stat(directory.c_str(), &st), 0);
    // Two 64-bit numbers take at most 16 hex digits each, so the longest text is 9 + 16 + 1 + 16 +
    // 1 = 43 characters and fits.
    char name[64];
    std::snprintf(name, sizeof name, "relaydex-%llx-%llx-",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // Device and inode name the directory however its path is spelled. Device 0x801 and inode 0x2a
    // give relaydex-801-2a-turn.lck. The place and the name must match what the program builds, or
    // the test would hold a lock that no run looks at.
    return (fs::is_directory("/run/lock") ? "/run/lock/" : "/tmp/") + std::string(name) + what +
           ".lck";
}

// Plays the other run: it holds the exclusive lock from construction until release() or the end of
// the scope.
struct HeldLock {
    std::string path;
    int fd;
    explicit HeldLock(std::string lockPath) : path(std::move(lockPath)) {
        // The umask may cut the mode given here, so fchmod sets it again for a run under another
        // user. O_CLOEXEC keeps the descriptor out of the programs started meanwhile; an inherited
        // copy would keep the lock alive after release().
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        ::fchmod(fd, 0666);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    // Closing the one descriptor frees the lock. Setting fd to -1 lets the destructor call this
    // again without closing a number that may by then belong to another file.
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~HeldLock() {
        release();
        ::unlink(path.c_str());
    }
};

bool hasLineLike(const Outcome& outcome, std::string_view start, std::string_view end) {
    for (const std::string& line : outcome.lines) {
        if (line.starts_with(start) && line.ends_with(end)) return true;
    }
    return false;
}

// Root passes the permission checks that openToAllButTheListing sets up, so the runs need another
// user, and changing to one needs root.
bool canRunAsNobody() {
    return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv");
}

// Supplementary groups are dropped as well, so that none inherited from root's session opens the
// directory after all.
const std::vector<std::string> kAsNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

Outcome runAsNobody(const Node& n) {
    std::vector<std::string> args = kAsNobody;
    args.insert(args.end(), {RELAYDEX_BINARY, "/NOWAIT", "/D0"});
    return e2erun::runProgram({"/usr/bin/setpriv", args, n.env(), n.node.root});
}

TEST(TurnsE2E, ARunThatMayNotListTheBbsDirectoryWaitsForTheTurnOfThisHost) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
    const Node n;
    n.openToAllButTheListing();
    {
        // The first run meets a held turn and must end with code 4 and an untouched history. The
        // second, after release(), shows that the lock alone stood in its way.
        HeldLock other(hostLockOf(n.node.concordDir));
        const Outcome locked = runAsNobody(n);
        EXPECT_EQ(locked.exitCode, 4) << e2erun::shown(locked) << locked.errors;
        EXPECT_TRUE(e2erun::hasLineStarting(locked, "? Unable to open infofile "))
            << e2erun::shown(locked);
        EXPECT_TRUE(hasLineLike(locked, "- Directory ",
                                " cannot be read, runs take turns by a lock file of this host"))
            << e2erun::shown(locked);
        EXPECT_EQ(n.history(), "");
        other.release();

        const Outcome converted = runAsNobody(n);
        EXPECT_EQ(converted.exitCode, 0) << e2erun::shown(converted) << converted.errors;
        EXPECT_EQ(n.history().size(), kMcMailEntryBytes);
    }
}

TEST(TurnsE2E, TenRunsOfOneLineStartedTogetherAddTheCallOnce) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
    const Node n;
    n.openToAllButTheListing();
    const std::string lock = hostLockOf(n.node.concordDir);
    std::string script = "for i in 1 2 3 4 5 6 7 8 9 10; do /usr/bin/setpriv";
    for (const std::string& arg : kAsNobody) script += " " + arg;
    // The argument after the script becomes $0, so the program's path needs no quoting inside the
    // script text.
    script += " \"$0\" /NOWAIT & done; wait";
    const Outcome runs =
        e2erun::runProgram({"/bin/sh", {"-c", script, RELAYDEX_BINARY}, n.env(), n.node.root});
    EXPECT_EQ(runs.exitCode, 0) << e2erun::shown(runs);
    // A wait without operands returns 0 whatever the jobs returned, so the size is the real proof:
    // 202 bytes, where ten separate additions would make 2020.
    EXPECT_EQ(n.history().size(), kMcMailEntryBytes) << e2erun::shown(runs);
    ::unlink(lock.c_str());
}

TEST(TurnsE2E, ABbsDirectoryWithoutFileLocksIsNamedAndTakesTheTurnOfThisHost) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    const Node n;
    // when=1 fails the first flock with ENOLCK and lets later ones through, so the lock on the
    // host's own file can succeed. The trace goes to /dev/null to stay out of the output examined.
    const Outcome run =
        e2erun::runProgram({strace,
                            {"-f", "-o", "/dev/null", "-e", "trace=flock", "-e",
                             "inject=flock:error=ENOLCK:when=1", RELAYDEX_BINARY, "/NOWAIT", "/D0"},
                            n.env(),
                            n.node.root});
    EXPECT_EQ(run.exitCode, 0) << e2erun::shown(run);
    EXPECT_TRUE(
        hasLineLike(run, "- No file locks in ", ", runs take turns by a lock file of this host"))
        << e2erun::shown(run);
    EXPECT_FALSE(e2erun::hasLineStarting(run, "? Unable to open infofile ")) << e2erun::shown(run);
    EXPECT_EQ(n.history().size(), kMcMailEntryBytes);
    ::unlink(hostLockOf(n.node.concordDir).c_str());
}

TEST(TurnsE2E, AListWithoutFileLocksIsHeldByALockFileOfThisHost) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    const Node n;
    const std::string list = n.node.root + "/LIST.ASC";
    writeBytes(list, "## header\r\n-- --\r\n");
    // -P limits the fault to calls on the list itself. Without a when= they fail each time, while
    // flock on the host's lock file works.
    const std::vector<std::string> args = {"-f",
                                           "-o",
                                           "/dev/null",
                                           "-P",
                                           list,
                                           "-e",
                                           "trace=flock",
                                           "-e",
                                           "inject=flock:error=ENOLCK",
                                           RELAYDEX_BINARY,
                                           "/NOWAIT",
                                           "/D0",
                                           "/M" + list,
                                           "/TEXT1:Maintenance",
                                           "/TEXT2:Back_soon"};
    // The name comes from the directory that holds the list, with "list" in place of "turn", so
    // this lock is distinct from the one for turns.
    const std::string lock = hostLockOf(n.node.root, "list");
    {
        HeldLock other(lock);
        const Outcome held =
            e2erun::runProgram({strace, args, {{"ASAN_OPTIONS", "detect_leaks=0"}}, n.node.root});
        EXPECT_EQ(held.exitCode, 4) << e2erun::shown(held);
        EXPECT_TRUE(hasLineLike(held, "- No file locks for ASCII lastcaller file ",
                                ", runs take turns by a lock file of this host"))
            << e2erun::shown(held);
        EXPECT_TRUE(e2erun::hasLineStarting(held, "? Unable to open ASCII lastcaller file "))
            << e2erun::shown(held);
        EXPECT_EQ(readBytesOf(list), "## header\r\n-- --\r\n");
    }
    // The block above has released and removed the lock file, so this run starts without one and
    // can add its entry.
    const Outcome run =
        e2erun::runProgram({strace, args, {{"ASAN_OPTIONS", "detect_leaks=0"}}, n.node.root});
    EXPECT_EQ(run.exitCode, 0) << e2erun::shown(run);
    EXPECT_NE(readBytesOf(list).find("Maintenance"), std::string::npos);
    ::unlink(lock.c_str());
}

}  // namespace
