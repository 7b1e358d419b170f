// The built program on a real terminal: tmux runs a shell in an 80 x 25
// pane, the program is typed into it, and the screen is read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// A tmux server of its own, with one 80 x 25 pane running a plain shell.
class TmuxPane {
  public:
    explicit TmuxPane(const std::string& dir) {
        static int counter = 0;
        socket_ = "relaydex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        const std::string shell =
            "env -i PATH=/usr/bin:/bin TERM=xterm-256color HOME=" + singleQuoted(dir) +
            " PS1='$ ' sh";
        tmux("new-session -d -x 80 -y 25 -s relaydex -c " + singleQuoted(dir) + " " +
             singleQuoted(shell));
    }
    ~TmuxPane() { tmux("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    void type(const std::string& text) {
        tmux("send-keys -t relaydex -l " + singleQuoted(text));
        tmux("send-keys -t relaydex Enter");
    }
    void key(const std::string& name) { tmux("send-keys -t relaydex " + name); }

    Lines screen() { return linesOf(tmux("capture-pane -p -t relaydex")); }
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

TEST(Terminal, BannerStatusWindowColoursAndTheTerminalAfterwards) {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type(std::string(RELAYDEX_BINARY) +
              " /T256 /TEXT1:Sysop /TEXT2:Here /TYPE:ASC /Mexport.txt; echo EXIT=$?");

    // The closing pause keeps the screen up for five seconds.
    ASSERT_TRUE(pane.waitForText("Relaydex active for")) << ::testing::PrintToString(pane.screen());
    const Lines during = pane.screen();
    ASSERT_EQ(during.size(), 25u);
    const std::string doubleLine = repeated("═", 78);
    EXPECT_EQ(during[0], "╒" + doubleLine + "╕");
    EXPECT_EQ(during[1].rfind("│ Relaydex V1.05, ", 0), 0u) << during[1];
    EXPECT_EQ(during[3], "╘" + doubleLine + "╛");
    EXPECT_EQ(during[4], "╒" + repeated("═", 54) + " Relaydex status output ╕");
    EXPECT_EQ(during[5].rfind("│ ? Incorrect tasknumber /T256", 0), 0u) << during[5];
    EXPECT_EQ(during[6].rfind("│ + Using: ", 0), 0u) << during[6];
    EXPECT_EQ(during[24], "╘" + doubleLine + "╛");
    EXPECT_FALSE(pane.cursor().shown) << "the cursor is hidden during the run";

    const Lines coloured = pane.screenWithColours();
    ASSERT_GE(coloured.size(), 7u);
    const std::vector<int> warning = coloursBefore(coloured[5], "? Incorrect tasknumber");
    const std::vector<int> information = coloursBefore(coloured[6], "+ Using: ");
    EXPECT_TRUE(holds(warning, 93)) << ::testing::PrintToString(coloured[5]);      // yellow
    EXPECT_TRUE(holds(information, 92)) << ::testing::PrintToString(coloured[6]);  // light green
    EXPECT_TRUE(holds(coloursBefore(coloured[4], " Relaydex status output "), 93));

    // A key ends the pause.
    pane.key("x");
    ASSERT_TRUE(pane.waitForText("EXIT=0")) << ::testing::PrintToString(pane.screen());
    ASSERT_TRUE(pane.waitForText("$"));
    const Lines after = pane.screen();
    ASSERT_EQ(after.size(), 25u);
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
    TempDir dir;
    TmuxPane pane(dir.path.string());
    ASSERT_TRUE(pane.waitForText("$"));
    pane.type(std::string(RELAYDEX_BINARY) + " /? /Fhelp.log; echo EXIT=$?");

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

}  // namespace
