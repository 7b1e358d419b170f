// A batch file may pipe the program's output into a reader that quits early.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

TEST(BrokenPipe, AReaderThatQuitsDoesNotStopTheConversionHalfway) {
    TempDir dir;
    const demo::Node node = demo::writeDemoNode((dir.path / "node").string());
    const std::string list = node.root + "/LASTCALL.ASC";
    const std::string infoFile = node.concordDir + "/RELAYDEX.001";

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, never by return, or a second copy of the test runner would
    // carry on. The codes 90 to 92 tell which step failed; the last is reached just when execve
    // fails.
    if (child == 0) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) _exit(90);
        close(pipeEnds[0]);  // nobody reads: every write to stdout meets a broken pipe
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (chdir(node.root.c_str()) != 0) _exit(91);
        const std::string concord = "CONCORD=" + node.concordDir;
        char* const argv[] = {const_cast<char*>(RELAYDEX_BINARY), const_cast<char*>("/D0"),
                              nullptr};
        // This list replaces the whole environment, so nothing set in the test's own shell reaches
        // the program.
        char* const envp[] = {const_cast<char*>(concord.c_str()), const_cast<char*>("TASK=1"),
                              nullptr};
        execve(RELAYDEX_BINARY, argv, envp);
        _exit(92);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // By default a write to a pipe without readers raises SIGPIPE, which kills the process. A
    // normal exit therefore shows the program outlived it, and the two files show it finished its
    // work.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(list));
    EXPECT_TRUE(exists(infoFile));
}

}  // namespace
