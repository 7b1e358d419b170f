// The built program on a real terminal: tmux runs a shell in an 80 x 25
// pane, the program is typed into it, and the screen is read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"

namespace {

using e2erun::Lines;
using e2erun::linesOf;

constexpr auto kScreenWait = std::chrono::seconds(10);

std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command; gives its standard output.
std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

bool tmuxAvailable() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

struct Cursor {
    int column = -1;
    int row = -1;
    bool shown = false;
};

// A tmux server of its own, with one pane (80 x 25 unless asked otherwise)
// running a plain shell with `variables` (TERM among them) set.
class TmuxPane {
  public:
    explicit TmuxPane(const std::string& dir, int cols = 80, int rows = 25,
                      const std::string& variables = "TERM=xterm-256color") {
        static int counter = 0;
        socket_ = "relaydex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        const std::string shell = "env -i PATH=/usr/bin:/bin " + variables +
                                  " HOME=" + singleQuoted(dir) + " PS1='$ ' sh";
        tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
             " -s relaydex -c " + singleQuoted(dir) + " " + singleQuoted(shell));
    }
    ~TmuxPane() { tmux("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    void type(const std::string& text) {
        tmux("send-keys -t relaydex -l " + singleQuoted(text));
        tmux("send-keys -t relaydex Enter");
    }
    void key(const std::string& name) { tmux("send-keys -t relaydex " + name); }

    // Every byte the pane's programs write from now on goes to `file` too.
    void record(const std::string& file) {
        tmux("pipe-pane -O -t relaydex " + singleQuoted("cat > " + singleQuoted(file)));
    }
    void resize(int cols, int rows) {
        tmux("resize-window -t relaydex -x " + std::to_string(cols) + " -y " +
             std::to_string(rows));
    }

    Lines screen() { return linesOf(tmux("capture-pane -p -t relaydex")); }
    // The terminal device of the pane.
    std::string tty() {
        std::string name = tmux("display -p -t relaydex '#{pane_tty}'");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    Lines screenWithColours() { return linesOf(tmux("capture-pane -p -e -t relaydex")); }
    Cursor cursor() {
        Cursor c;
        int shown = -1;
        const std::string text =
            tmux("display -p -t relaydex '#{cursor_x} #{cursor_y} #{cursor_flag}'");
        if (std::sscanf(text.c_str(), "%d %d %d", &c.column, &c.row, &shown) == 3) {
            c.shown = shown == 1;
        }
        return c;
    }

    // Waits until some row of the screen satisfies `fits`.
    bool waitFor(const std::function<bool(const std::string&)>& fits) {
        const auto deadline = std::chrono::steady_clock::now() + kScreenWait;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& row : screen()) {
                if (fits(row)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool waitForText(const std::string& text) {
        return waitFor([&](const std::string& row) { return row.find(text) != std::string::npos; });
    }

  private:
    std::string tmux(const std::string& arguments) {
        return commandOutput("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
    }
    std::string socket_;
};

// The SGR parameters in force where `text` starts in a captured row.
std::vector<int> coloursBefore(const std::string& row, const std::string& text) {
    std::vector<int> params;
    const std::size_t at = row.find(text);
    if (at == std::string::npos) return params;
    // Walk back over the escape sequences directly in front of the text.
    std::size_t end = at;
    while (end > 0 && row[end - 1] == 'm') {
        const std::size_t start = row.rfind("\x1b[", end - 1);
        if (start == std::string::npos) break;
        const std::string body = row.substr(start + 2, end - 1 - (start + 2));
        if (body.find_first_not_of("0123456789;") != std::string::npos) break;
        std::size_t pos = 0;
        while (pos <= body.size()) {
            std::size_t semi = body.find(';', pos);
            if (semi == std::string::npos) semi = body.size();
            if (semi > pos) params.push_back(std::stoi(body.substr(pos, semi - pos)));
            pos = semi + 1;
        }
        end = start;
    }
    return params;
}

bool holds(const std::vector<int>& params, int wanted) {
    for (int p : params) {
        if (p == wanted) return true;
    }
    return false;
}

// The help asked for by `argument` on the terminal: a window that waits for a key.
void expectHelpWindow(const std::string& argument) {
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type(std::string(RELAYDEX_BINARY) + " " + argument + " /Fhelp.log; echo EXIT=$?");
    ASSERT_TRUE(pane.waitForText("Press any key to continue."))
        << ::testing::PrintToString(pane.screen());
    const Lines help = pane.screen();
    ASSERT_EQ(help.size(), 25u);
    EXPECT_EQ(help[4], "╒╡ Page 1 of 1 ╞" + repeated("═", 44) + " Usage of Relaydex ╕");
    EXPECT_EQ(help[5],
              "│ Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]         │");
    EXPECT_EQ(help[21],
              "│        /TEXT2:<Text>:       Use this text as lastcaller text [Location]      │");
    EXPECT_EQ(help[23], "│ Press any key to continue." + std::string(51, ' ') + "│");
    // Still waiting: no exit yet.
    for (const std::string& row : help) EXPECT_EQ(row.find("EXIT="), std::string::npos);

    pane.key("Enter");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    const Lines after = pane.screen();
    EXPECT_EQ(after[4], " EXIT=0");
    EXPECT_FALSE(exists(dir.file("HELP.LOG")));
}

// Waits until the whole screen satisfies `fits`.
bool waitForScreen(TmuxPane& pane, const std::function<bool(const Lines&)>& fits) {
    const auto deadline = std::chrono::steady_clock::now() + kScreenWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fits(pane.screen())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool anyRowHolds(const Lines& screen, const std::string& text) {
    return std::any_of(screen.begin(), screen.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// The program (its test build) held on the screen of its last status line,
// before the closing pause, until release(): the screen of that moment can
// be read at leisure. Sends the command line to the pane; the echo of that
// line does not hold the text of the last status line that the tests wait for.
class HeldAtTheEnd {
  public:
    HeldAtTheEnd(TmuxPane& pane, const TempDir& dir, const std::string& arguments)
        : fifo_(dir.file("hold.fifo")) {
        ::mkfifo(fifo_.c_str(), 0600);
        pane.type("RELAYDEX_TEST_HOLD=" + singleQuoted(fifo_) +
                  " RELAYDEX_TEST_HOLD_AT='+ Relaydex active' " + RELAYDEX_FAULT_PROBE_BINARY +
                  arguments + "; echo EXIT=$?");
    }
    // A program that never got as far as the hold is not waited for.
    ~HeldAtTheEnd() { release(O_NONBLOCK); }
    HeldAtTheEnd(const HeldAtTheEnd&) = delete;
    HeldAtTheEnd& operator=(const HeldAtTheEnd&) = delete;

    // Without flags, waits until the program has the FIFO open, so that it
    // cannot miss the byte.
    void release(int flags = 0) {
        if (released_) return;
        released_ = true;
        const int fd = ::open(fifo_.c_str(), O_WRONLY | flags);
        if (fd < 0) return;
        if (::write(fd, "go", 1) != 1) std::perror("release");
        ::close(fd);
    }

  private:
    std::string fifo_;
    bool released_ = false;
};

// The banner's and the status window's frames, at the top left of any
// terminal of 80 x 25 or more.
void expectFrames(const Lines& screen) {
    const std::string doubleLine = repeated("═", 78);
    EXPECT_EQ(screen[0], "╒" + doubleLine + "╕");
    EXPECT_EQ(screen[3], "╘" + doubleLine + "╛");
    EXPECT_EQ(screen[4], "╒" + repeated("═", 54) + " Relaydex status output ╕");
    EXPECT_EQ(screen[24], "╘" + doubleLine + "╛");
}

TEST(Terminal, BannerStatusWindowColoursAndTheTerminalAfterwards) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    HeldAtTheEnd held(pane, dir, " /T256 /TEXT1:Sysop /TEXT2:Here /TYPE:ASC /Mexport.txt");
    ASSERT_TRUE(pane.waitForText("Relaydex active for")) << ::testing::PrintToString(pane.screen());
    const Lines during = pane.screen();
    ASSERT_EQ(during.size(), 25u);
    expectFrames(during);
    EXPECT_EQ(during[1].rfind("│ Relaydex V1.05, ", 0), 0u) << during[1];
    EXPECT_EQ(during[5].rfind("│ ? Incorrect tasknumber /T256", 0), 0u) << during[5];
    EXPECT_EQ(during[6].rfind("│ + Using: ", 0), 0u) << during[6];
    EXPECT_FALSE(pane.cursor().shown) << "the cursor is hidden during the run";

    const Lines coloured = pane.screenWithColours();
    ASSERT_GE(coloured.size(), 7u);
    const std::vector<int> warning = coloursBefore(coloured[5], "? Incorrect tasknumber");
    const std::vector<int> information = coloursBefore(coloured[6], "+ Using: ");
    EXPECT_TRUE(holds(warning, 93)) << ::testing::PrintToString(coloured[5]);      // yellow
    EXPECT_TRUE(holds(information, 92)) << ::testing::PrintToString(coloured[6]);  // light green
    EXPECT_TRUE(holds(coloursBefore(coloured[4], " Relaydex status output "), 93));

    // A key ends the pause.
    held.release();
    pane.key("x");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    ASSERT_TRUE(pane.waitForText("$"));
    const Lines after = pane.screen();
    ASSERT_EQ(after.size(), 25u);
    const std::string doubleLine = repeated("═", 78);
    EXPECT_EQ(after[0], "╒" + doubleLine + "╕");
    EXPECT_EQ(after[3], "╘" + doubleLine + "╛");
    EXPECT_EQ(after[4], " EXIT=0");
    for (int row = 6; row < 25; ++row) EXPECT_EQ(after[row], "") << "row " << row;

    // The prompt came back below the banner, after the line the shell wrote there.
    const Cursor cursor = pane.cursor();
    EXPECT_EQ(cursor.row, 5);
    EXPECT_EQ(cursor.column, 2);
    EXPECT_TRUE(cursor.shown);

    // Back in its normal mode the terminal echoes what is typed, line by line,
    // in its own colours.
    pane.type("echo typed-$((6*7))");
    ASSERT_TRUE(pane.waitFor([](const std::string& row) { return row == "typed-42"; }))
        << ::testing::PrintToString(pane.screen());
    bool echoed = false;
    for (const std::string& row : pane.screen()) {
        echoed = echoed || row == "$ echo typed-$((6*7))";
    }
    EXPECT_TRUE(echoed);
    for (const std::string& row : pane.screenWithColours()) {
        if (row.find("typed-42") == std::string::npos) continue;
        for (int param : coloursBefore(row, "typed-42")) {
            EXPECT_TRUE(param == 0 || param == 39 || param == 49) << ::testing::PrintToString(row);
        }
    }
}

TEST(Terminal, HelpWindowWaitsForAKey) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    for (const char* help : {"/?", "--help", "-h"}) {
        SCOPED_TRACE(help);
        expectHelpWindow(help);
    }
}

// The help window waits for a key as long as it takes: Ctrl+Z suspends the
// run there, and `fg` brings it back.
TEST(Terminal, CtrlZGivesTheTerminalBackAndFgTakesItAgainAndRedraws) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type(std::string(RELAYDEX_BINARY) + " /?");
    ASSERT_TRUE(pane.waitForText("Press any key to continue."))
        << ::testing::PrintToString(pane.screen());
    const Lines help = pane.screen();
    EXPECT_FALSE(pane.cursor().shown);

    pane.key("C-z");
    ASSERT_TRUE(pane.waitForText("Stopped")) << ::testing::PrintToString(pane.screen());
    EXPECT_TRUE(pane.cursor().shown) << "the shell's prompt has its cursor";
    // The shell reads a line again, with echo: the terminal is in its own mode.
    pane.type("echo typed-$((6*7))");
    ASSERT_TRUE(pane.waitFor([](const std::string& row) { return row == "typed-42"; }))
        << ::testing::PrintToString(pane.screen());
    EXPECT_TRUE(anyRowHolds(pane.screen(), "$ echo typed-$((6*7))"));

    pane.type("fg");
    // The whole picture again, the shell's lines drawn over.
    ASSERT_TRUE(waitForScreen(pane, [&](const Lines& screen) { return screen == help; }))
        << ::testing::PrintToString(pane.screen());
    EXPECT_FALSE(pane.cursor().shown);
    // One key, no Enter, ends the help: raw mode again. The shell's prompt
    // comes back below the banner.
    pane.key("x");
    ASSERT_TRUE(waitForScreen(pane, [](const Lines& screen) {
        return screen.size() > 4 && screen[4] == " $" && !anyRowHolds(screen, "Press any key");
    })) << ::testing::PrintToString(pane.screen());
    EXPECT_TRUE(pane.cursor().shown);
    pane.type("echo FG=$?");
    EXPECT_TRUE(pane.waitForText("FG=0")) << ::testing::PrintToString(pane.screen());
}

// Continued in the background, the run leaves the shell's lines alone until
// it is in the foreground again.
TEST(Terminal, InTheBackgroundTheRunDrawsNothingUntilFg) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type(std::string(RELAYDEX_BINARY) + " /?");
    ASSERT_TRUE(pane.waitForText("Press any key to continue."))
        << ::testing::PrintToString(pane.screen());
    const Lines help = pane.screen();
    pane.key("C-z");
    ASSERT_TRUE(pane.waitForText("Stopped")) << ::testing::PrintToString(pane.screen());
    pane.type("bg");
    pane.type("echo in-the-background; echo still-here");
    ASSERT_TRUE(pane.waitFor([](const std::string& row) { return row == "still-here"; }))
        << ::testing::PrintToString(pane.screen());
    const Lines meanwhile = pane.screen();
    EXPECT_TRUE(anyRowHolds(meanwhile, "Stopped")) << ::testing::PrintToString(meanwhile);
    EXPECT_TRUE(std::find(meanwhile.begin(), meanwhile.end(), "in-the-background") !=
                meanwhile.end());
    EXPECT_TRUE(pane.cursor().shown);

    pane.type("fg");
    ASSERT_TRUE(waitForScreen(pane, [&](const Lines& screen) { return screen == help; }))
        << ::testing::PrintToString(pane.screen());
    pane.key("x");
    ASSERT_TRUE(waitForScreen(pane, [](const Lines& screen) {
        return screen.size() > 4 && screen[4] == " $";
    })) << ::testing::PrintToString(pane.screen());
}

TEST(Terminal, VersionIsOneLineAndLeavesTheScreenAlone) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type("echo before; " + std::string(RELAYDEX_BINARY) + " --version /X; echo EXIT=$?");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    const Lines screen = pane.screen();
    // The typed line may wrap; what follows it is counted from "before".
    const auto before = std::find(screen.begin(), screen.end(), "before");
    ASSERT_GE(std::distance(before, screen.end()), 3) << ::testing::PrintToString(screen);
    EXPECT_EQ(*(before + 1), "Relaydex 1.05");
    EXPECT_EQ(*(before + 2), "EXIT=0");
    EXPECT_TRUE(pane.cursor().shown);
}

TEST(Terminal, ALargerTerminalKeepsThePictureAtTheTopLeft) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string(), 120, 40);
    ASSERT_TRUE(pane.waitForText("$"));
    HeldAtTheEnd held(pane, dir, " /TEXT1:Sysop /TEXT2:Here /TYPE:ASC /Mexport.txt");
    ASSERT_TRUE(pane.waitForText("Relaydex active for")) << ::testing::PrintToString(pane.screen());
    const Lines during = pane.screen();
    ASSERT_EQ(during.size(), 40u);
    expectFrames(during);
    for (int row = 25; row < 40; ++row) EXPECT_EQ(during[row], "") << "row " << row;
    held.release();
    pane.key("x");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
}

// What the pane's programs wrote, once `marker` has come through the recording.
std::string recorded(const std::string& file, const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + kScreenWait;
    std::string bytes;
    while (std::chrono::steady_clock::now() < deadline) {
        bytes = exists(file) ? readBytesOf(file) : std::string();
        if (bytes.find(marker) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bytes;
}

// The parameters of every SGR sequence in `bytes`.
std::vector<int> sgrParameters(const std::string& bytes) {
    std::vector<int> params;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 2)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        const std::string body = bytes.substr(at + 2, end - at - 2);
        std::size_t pos = 0;
        while (pos <= body.size()) {
            std::size_t semi = body.find(';', pos);
            if (semi == std::string::npos) semi = body.size();
            params.push_back(semi > pos ? std::stoi(body.substr(pos, semi - pos)) : 0);
            pos = semi + 1;
        }
    }
    return params;
}

bool isColour(int param) {
    return (param >= 30 && param <= 49) || (param >= 90 && param <= 107);
}

const std::string kUserRun = " /TEXT1:Sysop /TEXT2:Here /TYPE:ASC /Mexport.txt /NOWAIT";

// The rows of a plain run: status lines as text, nothing framed.
void expectPlainRows(const Lines& rows) {
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        for (const char* frame : {"═", "│", "╒", "╘", "░", "▒"}) {
            EXPECT_EQ(row.find(frame), std::string::npos);
        }
    }
}

TEST(Terminal, BelowEightyByTwentyFiveThePlainLinesAreWritten) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* name;
        int cols;
        int rows;
        std::string variables;
    };
    const Case cases[] = {
        {"60 x 20", 60, 20, "TERM=xterm-256color"},
        {"79 x 25", 79, 25, "TERM=xterm-256color"},
        {"TERM=dumb", 80, 25, "TERM=dumb"},
        {"TERM empty", 80, 25, "TERM="},
        {"TERM unknown", 80, 25, "TERM=no-such-terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TmuxPane pane(dir.path.string(), c.cols, c.rows, c.variables);
        ASSERT_TRUE(pane.waitForText("$"));
        pane.record(dir.file("out.bin"));
        pane.type(std::string(RELAYDEX_BINARY) + kUserRun + "; echo EXIT=$?");
        ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
        const std::string bytes = recorded(dir.file("out.bin"), "EXIT=0");
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << ::testing::PrintToString(bytes);
        EXPECT_NE(bytes.find("\r\n+ Running in user-defined mode\r\n"), std::string::npos)
            << ::testing::PrintToString(bytes);
        EXPECT_NE(bytes.find("\r\n+ Relaydex active for "), std::string::npos);
        EXPECT_EQ(bytes.find("Relaydex status output"), std::string::npos);
        expectPlainRows(pane.screen());
        EXPECT_TRUE(pane.cursor().shown);
    }
}

TEST(Terminal, NoColorDrawsTheFramesWithoutColours) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string(), 80, 25, "TERM=xterm-256color NO_COLOR=1");
    ASSERT_TRUE(pane.waitForText("$"));
    pane.record(dir.file("out.bin"));
    HeldAtTheEnd held(pane, dir, " /T256 /TEXT1:Sysop /TEXT2:Here /TYPE:ASC /Mexport.txt");
    ASSERT_TRUE(pane.waitForText("Relaydex active for")) << ::testing::PrintToString(pane.screen());
    const Lines during = pane.screen();
    ASSERT_EQ(during.size(), 25u);
    expectFrames(during);
    EXPECT_EQ(during[5].rfind("│ ? Incorrect tasknumber /T256", 0), 0u) << during[5];
    held.release();

    pane.key("x");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    const std::string bytes = recorded(dir.file("out.bin"), "EXIT=0");
    const std::vector<int> params = sgrParameters(bytes);
    EXPECT_FALSE(params.empty()) << "the mono looks are drawn with attributes";
    for (int param : params) EXPECT_FALSE(isColour(param)) << param;
    EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos) << "drawn as a screen";
}

// A Concord node whose user index holds `entries` entries, the caller "Abc"
// of line 1 in the last one; the data file is sparse up to Abc's record.
void writeLargeUserBase(const std::string& concord, std::size_t entries) {
    std::filesystem::create_directories(concord);
    std::string call = "\x9E\x1A\x02\x03";
    call +=
        "\x03"
        "Abc" +
        std::string(32, ' ');
    call += std::string(1, '\0') + std::string(35, ' ');
    call +=
        "\x05"
        "Paris" +
        std::string(20, ' ');
    call += "\x20\x01";                                             // 288 hundreds of bps
    call += "\x22\x01";                                             // age 34, line 1
    call += "\x1C\xFB\xCF\x32\x4C\x06\xD0\x32";                     // login, logout
    call += std::string(3, '\0') + "\x64" + std::string(21, '\0');  // security level 100
    call += "\x05";                                                 // call flags
    ASSERT_EQ(call.size(), 140u);
    writeBytes(concord + "/LASTCALL.DAT", call);

    std::string index((entries - 1) * 8, '\0');
    index += "\xB7\xFC\x7C\x5C\xEE\xEE\xEE\xEE";
    writeBytes(concord + "/USERINFO.IDX", index);

    std::string record = std::string(4, '\0') + "\x03" + "Abc" + std::string(350, '\0');
    record += std::string("\x09\x00\x00\xD2\x04\x00\x00", 7) + std::string(35, '\0');
    ASSERT_EQ(record.size(), 400u);
    const std::string data = concord + "/USERINFO.DAT";
    writeBytes(data, std::string("\x9E\x1A\x04\x01\x00\x00\x00\x00\x90\x01", 10));
    std::filesystem::resize_file(data, (entries - 1) * 400 + 10);
    FILE* file = std::fopen(data.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
}

bool straceAvailable() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// Waits until `holds` is true, within the screen wait.
bool waitUntil(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + kScreenWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool sizeOfTerminalIs(const std::string& tty, int cols, int rows) {
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    winsize size{};
    const bool read = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    ::close(fd);
    return read && size.ws_col == cols && size.ws_row == rows;
}

TEST(Terminal, ShrunkBelowEightyByTwentyFiveDuringTheRunTheRestIsPlain) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const std::string concord = dir.file("CONCORD");
    writeLargeUserBase(concord, 1000);
    const std::string trace = dir.file("trace");
    const std::string pidFile = dir.file("run.pid");
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.record(dir.file("out.bin"));
    // strace stops the run (SIGSTOP) as it opens the user data, after the
    // index scan: the pane shrinks while the run is certainly under way, and
    // it goes on only once the terminal has its new size.
    // The leak checker of a sanitizer build cannot work under strace.
    pane.type("CONCORD=" + singleQuoted(concord) +
              " TASK=1 ASAN_OPTIONS=detect_leaks=0 strace -o " + singleQuoted(trace) +
              " -e trace=openat -e inject=openat:signal=STOP -P " +
              singleQuoted(concord + "/USERINFO.DAT") + " sh -c " +
              singleQuoted("echo $$ > " + singleQuoted(pidFile) + " && exec \"$0\" \"$@\"") + " " +
              RELAYDEX_BINARY + " /TYPE:ASC /Mlist.asc /NOWAIT; echo EXIT=$?");
    ASSERT_TRUE(waitUntil([&] {
        return exists(trace) &&
               readBytesOf(trace).find("--- stopped by SIGSTOP ---") != std::string::npos;
    })) << ::testing::PrintToString(pane.screen());
    const pid_t run = static_cast<pid_t>(std::atol(readBytesOf(pidFile).c_str()));
    ASSERT_GT(run, 0);
    pane.resize(60, 20);
    const std::string tty = pane.tty();
    ASSERT_TRUE(waitUntil([&] { return sizeOfTerminalIs(tty, 60, 20); })) << tty;
    ASSERT_EQ(::kill(run, SIGCONT), 0);

    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    const Lines after = pane.screen();
    ASSERT_EQ(after.size(), 20u);
    expectPlainRows(after);
    bool active = false;
    bool caller = false;
    for (const std::string& row : after) {
        active = active || row.rfind("+ Relaydex active for ", 0) == 0;
        caller = caller || row.find("Abc") != std::string::npos;
    }
    EXPECT_TRUE(active) << ::testing::PrintToString(after);
    EXPECT_TRUE(caller) << ::testing::PrintToString(after);
    EXPECT_TRUE(pane.cursor().shown);
    EXPECT_TRUE(exists(dir.file("LIST.ASC")));
    // The screen was drawn, then cleared and the cursor shown for plain lines.
    const std::string bytes = recorded(dir.file("out.bin"), "EXIT=0");
    EXPECT_NE(bytes.find("\x1b[0m\x1b[H\x1b[2J\x1b[?25h"), std::string::npos)
        << ::testing::PrintToString(bytes);
}

}  // namespace
