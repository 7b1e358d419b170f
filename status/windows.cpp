#include "status/windows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/text.h"

namespace {

constexpr std::string_view kActiveFrameColor = "BG+/N,BG/G,N,N,BG/N";
constexpr std::string_view kTitleColor = "GR+/B,BG/G,N,N,BG/N";
constexpr std::string_view kInactiveFrameColor = "B/N,BG/G,N,N,BG/N";
constexpr std::string_view kStyle2Color = "N/W,W/N,N,N,N/B";
constexpr std::string_view kMonochromeColor = "W/N,N/W,,,W/N";
constexpr std::string_view kEntryColor = "BG/N,BG/G,N,N,BG/N";

constexpr char kFrameStyle1[] = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";
constexpr char kFrameStyle2[] = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
constexpr char kTopSide = '\xCD';
constexpr std::string_view kSubtitleLead = "\xB5 ";
constexpr std::string_view kSubtitleTail = " \xC6";
constexpr char kShadowChar = '\xB1';
constexpr char kShadowAttr = 0x08;

bool isBlank(std::string_view s) {
    return blanksTrimmed(s).empty();
}

bool hasShadow(const platform::Console& con, int right, int bottom) {
    return right < platform::lastCol(con) && bottom < platform::lastRow(con);
}

// The entry of a handle, or null when it is out of range or the window was removed.
WindowEntry* openEntry(WindowTable& table, int handle) {
    if (handle < 1 || static_cast<std::size_t>(handle) > table.size()) return nullptr;
    WindowEntry& w = table[static_cast<std::size_t>(handle - 1)];
    return w.open ? &w : nullptr;
}

int topWindow(const WindowTable& table) {
    for (std::size_t i = table.size(); i > 0; --i) {
        if (table[i - 1].open) return static_cast<int>(i);
    }
    return 0;
}

struct TopLineColours {
    std::uint8_t frame;
    std::uint8_t title;
};

// The attributes COLOR makes current for the top line's frame and title.
TopLineColours topLineColours(bool colorScreen) {
    static const TopLineColours colour{platform::attributeOf(kActiveFrameColor),
                                       platform::attributeOf(kTitleColor)};
    static const TopLineColours monochrome{platform::attributeOf(kMonochromeColor),
                                           platform::attributeOf(kMonochromeColor)};
    return colorScreen ? colour : monochrome;
}

// The caller's colour setting is kept; WINDOWTITL keeps it as well.
void redrawFrame(platform::Console& con, const WindowEntry& w, std::string_view frameColor) {
    const std::string saved = con.colorSetting;
    COLOR(con, frameColor, w.colorScreen);
    platform::drawFrame(con, w.top, w.left, w.bottom, w.right, kFrameStyle1);
    platform::setColor(con, saved);
}

enum class ShadowLook { Colour, Monochrome };

std::string layShadow(std::string_view screen, int lastColumn, int top, int left, int bottom,
                      int right, ShadowLook look) {
    std::string copy(screen);
    // 64-bit throughout, and loops bounded by the copy: coordinates near the
    // ends of int must neither wrap into the copy nor run for ever.
    const std::int64_t rowLength = std::int64_t{lastColumn} + 1;
    const std::int64_t cells = static_cast<std::int64_t>(copy.size()) / 2;
    if (rowLength <= 0) return copy;
    // The cells are checked against the copy: a shadow off the text is simply not laid.
    auto shade = [&](std::int64_t r, std::int64_t c) {
        if (r < 0 || c < 0 || c > lastColumn) return;
        const std::int64_t cell = r * rowLength + c;
        if (cell >= cells) return;
        if (look == ShadowLook::Colour)
            copy[static_cast<std::size_t>(2 * cell + 1)] = kShadowAttr;
        else
            copy[static_cast<std::size_t>(2 * cell)] = kShadowChar;
    };
    const std::int64_t shadowCol = std::int64_t{right} + 1;
    const std::int64_t shadowRow = std::int64_t{bottom} + 1;
    const std::int64_t lastRowOfCopy = cells / rowLength;
    for (std::int64_t r = std::max<std::int64_t>(std::int64_t{top} + 1, 0);
         r <= std::min<std::int64_t>(bottom, lastRowOfCopy); ++r) {
        shade(r, shadowCol);
    }
    for (std::int64_t c = std::max<std::int64_t>(std::int64_t{left} + 1, 0);
         c <= std::min({shadowCol, std::int64_t{lastColumn}, cells}); ++c) {
        shade(shadowRow, c);
    }
    return copy;
}

}  // namespace

void COLOR(platform::Console& con, std::string_view setting, bool colorScreen) {
    platform::setColor(con, colorScreen ? setting : kMonochromeColor);
}

int ADDWINDOW(platform::Console& con, WindowTable& table, int left, int top, int right, int bottom,
              bool colorScreen, std::string_view title, int frameStyle) {
    const int s = hasShadow(con, right, bottom) ? 1 : 0;
    if (int previous = topWindow(table); previous != 0 && table[previous - 1].frameStyle == 1) {
        DEACTWINDO(con, table, previous);
    }
    WindowEntry w;
    w.left = left;
    w.top = top;
    w.right = right;
    w.bottom = bottom;
    w.colorSetting = kEntryColor;
    w.title = blanksTrimmed(title);
    // Saved after the deactivation, so that it holds the previous window in its inactive look.
    w.savedBackground = platform::saveArea(con, top, left, bottom + s, right + s);
    w.colorScreen = colorScreen;
    w.textWidth = right - left - 3;
    w.open = true;
    w.frameStyle = frameStyle;
    table.push_back(std::move(w));
    if (frameStyle != 0) BOX3D(con, left, top, right, bottom, colorScreen, title, frameStyle);
    return static_cast<int>(table.size());
}

bool RMVWINDOW(platform::Console& con, WindowTable& table, int handle) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    const int s = hasShadow(con, w->right, w->bottom) ? 1 : 0;
    platform::restoreArea(con, w->top, w->left, w->bottom + s, w->right + s, w->savedBackground);
    w->open = false;
    w->savedBackground.clear();
    if (int next = topWindow(table); next != 0 && table[next - 1].frameStyle == 1) {
        ACTWINDOW(con, table, next);
    }
    return true;
}

bool OUTTEXT(platform::Console& con, WindowTable& table, int handle, std::string_view text,
             int indent) {
    const WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    const std::size_t width = static_cast<std::size_t>(std::max(w->textWidth, 0));
    if (width == 0) return true;  // no room for a single character
    // An indent of the whole width would never shorten the text and loop for ever.
    const std::size_t indentBlanks =
        static_cast<std::size_t>(std::clamp(indent, 0, w->textWidth - 1));
    // The first line is written straight from the text; only continuation
    // lines, with their indent, need a string of their own.
    std::string continued;
    std::string_view piece = text;
    while (true) {
        std::string_view rest;
        if (piece.size() > width) {
            rest = piece.substr(width);
            std::string_view cut = piece.substr(0, width);
            const std::size_t blank = cut.rfind(' ');
            if (blank != std::string_view::npos && !isBlank(cut.substr(0, blank))) {
                rest = piece.substr(blank + 1);
                cut = cut.substr(0, blank);
            }
            piece = cut;
        }
        W_WRLINE(con, table, handle, piece);
        rest = blanksTrimmed(rest);
        if (rest.empty()) break;
        // `rest` lies in `continued` itself: build the next line apart.
        std::string next(indentBlanks, ' ');
        next += rest;
        continued = std::move(next);
        piece = continued;
    }
    return true;
}

void W_WRLINE(platform::Console& con, WindowTable& table, int handle, std::string_view line) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return;
    const int col = w->left + w->columnOffset + 2;
    int row = w->top + w->rowOffset + 1;
    if (row >= w->bottom) {
        platform::scrollUp(con, w->top + 1, w->left + 2, w->bottom - 1, w->right - 2);
        --row;
        --w->rowOffset;
    }
    platform::writeAt(con, row, col, line);
    ++w->rowOffset;
}

bool LINEUP(WindowTable& table, int handle) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    w->rowOffset = std::max(w->rowOffset - 1, 0);
    return true;
}

namespace {

// The top line of a window between its corners, as far as it lies on the
// screen (columns first to last): subtitle, frame fill, title.
struct TopLine {
    std::array<char, platform::kScreenCols> text;
    std::int64_t first;
    std::int64_t last;
    std::int64_t titleCol;
    std::int64_t endCol;
};

TopLine composeTopLine(const WindowEntry& w, std::string_view titleCore,
                       std::string_view subtitleCore) {
    const int room = w.right - w.left - 2;
    // "\xB5 subtitle \xC6" and " title ", each only when not blank.
    std::int64_t subLength =
        subtitleCore.empty() ? 0 : static_cast<std::int64_t>(subtitleCore.size()) + 4;
    std::int64_t titleLength =
        titleCore.empty() ? 0 : static_cast<std::int64_t>(titleCore.size()) + 2;
    if (subLength + titleLength > room) {
        subLength = 0;
        titleLength = 0;
    }
    const std::int64_t fill = std::max<std::int64_t>(room - subLength - titleLength + 1, 0);
    const std::int64_t lineCol = std::int64_t{w.left} + 1;
    TopLine top;
    top.titleCol = lineCol + subLength + fill;
    top.endCol = top.titleCol + titleLength;
    constexpr std::int64_t screenCols = platform::kScreenCols;
    top.first = std::clamp<std::int64_t>(lineCol, 0, screenCols);
    top.last = std::clamp<std::int64_t>(top.endCol, top.first, screenCols);
    const std::int64_t first = top.first;
    const std::int64_t last = top.last;
    // The part of a text at column `col` that falls on the screen.
    auto place = [&](std::int64_t col, std::string_view text) {
        const std::int64_t from = std::max(col, first);
        const std::int64_t to = std::min(col + static_cast<std::int64_t>(text.size()), last);
        if (from < to) {
            std::copy(text.begin() + (from - col), text.begin() + (to - col),
                      top.text.begin() + (from - first));
        }
    };
    if (subLength > 0) {
        place(lineCol, kSubtitleLead);
        place(lineCol + 2, subtitleCore);
        place(top.titleCol - fill - 2, kSubtitleTail);
    }
    const std::int64_t fillFrom = std::max(top.titleCol - fill, first);
    const std::int64_t fillTo = std::min(top.titleCol, last);
    if (fillFrom < fillTo) {
        std::fill(top.text.begin() + (fillFrom - first), top.text.begin() + (fillTo - first),
                  kTopSide);
    }
    if (titleLength > 0) {
        place(top.titleCol, " ");
        place(top.titleCol + 1, titleCore);
        place(top.endCol - 1, " ");
    }
    return top;
}

}  // namespace

bool WINDOWTITL(platform::Console& con, WindowTable& table, int handle, std::string_view title,
                std::string_view subtitle) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    const std::string_view subtitleCore = blanksTrimmed(subtitle);
    const std::string_view titleCore = blanksTrimmed(title);
    // This runs on every progress update. The top line is put together from
    // the texts where they are, as far as it lies on the screen, and written
    // in two runs with the attributes of the frame and title colours: the
    // cells, the cursor and the current colour setting end as if each colour
    // had been made current in turn and the caller's setting restored.
    const TopLine top = composeTopLine(*w, titleCore, subtitleCore);
    const int row = w->top;
    const TopLineColours colours = topLineColours(w->colorScreen);
    const std::int64_t split = std::clamp(top.titleCol, top.first, top.last);
    auto columns = [&](std::int64_t from, std::int64_t to) {
        return std::string_view(top.text.data() + (from - top.first),
                                static_cast<std::size_t>(to - from));
    };
    platform::writeAttributed(con, row, static_cast<int>(top.first), columns(top.first, split),
                              colours.frame);
    platform::writeAttributed(con, row, static_cast<int>(split), columns(split, top.last),
                              colours.title);
    // Where the title's write leaves it: behind the title, on the last column at the most.
    platform::moveCursor(
        con, row, static_cast<int>(std::min<std::int64_t>(top.endCol, platform::kScreenCols - 1)));
    // Assignment copes with texts that lie in these very fields. The title of
    // a progress update is the one stored already.
    if (w->title != titleCore) w->title = titleCore;
    w->subtitle = subtitleCore;
    return true;
}

bool ACTWINDOW(platform::Console& con, WindowTable& table, int handle) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    redrawFrame(con, *w, kActiveFrameColor);
    // Copies: WINDOWTITL stores into the same entry.
    const std::string title = w->title;
    const std::string subtitle = w->subtitle;
    WINDOWTITL(con, table, handle, title, subtitle);
    return true;
}

bool DEACTWINDO(platform::Console& con, WindowTable& table, int handle) {
    WindowEntry* w = openEntry(table, handle);
    if (w == nullptr) return false;
    redrawFrame(con, *w, kInactiveFrameColor);
    return true;
}

void BOX3D(platform::Console& con, int left, int top, int right, int bottom, bool colorScreen,
           std::string_view title, int frameStyle) {
    const std::string saved = con.colorSetting;
    if (frameStyle == 1) {
        COLOR(con, kActiveFrameColor, colorScreen);
        platform::fillBlank(con, top + 1, left + 1, bottom - 1, right - 1);
        platform::moveCursor(con, top + 1, left + 1);
        platform::drawFrame(con, top, left, bottom, right, kFrameStyle1);
        if (static_cast<int>(title.size()) + 2 < right - left) {
            COLOR(con, kTitleColor, colorScreen);
            std::string text = " ";
            text += blanksTrimmed(title);
            text += " ";
            platform::writeAt(con, top, right - static_cast<int>(text.size()), text);
        }
    } else if (frameStyle == 2) {
        COLOR(con, kStyle2Color, colorScreen);
        platform::fillBlank(con, top + 1, left + 1, bottom - 1, right - 1);
        platform::moveCursor(con, top + 1, left + 1);
        platform::drawFrame(con, top, left, bottom, right, kFrameStyle2);
    }
    if (con.keepsCells && hasShadow(con, right, bottom)) {
        const std::string screen = SAVESCR(con);
        const int last = platform::lastCol(con);
        RESTSCR(con, colorScreen ? SHADOW1(screen, last, top, left, bottom, right)
                                 : SHADOW1BW(screen, last, top, left, bottom, right));
    }
    platform::setColor(con, saved);
}

std::string SAVESCR(const platform::Console& con) {
    return platform::saveArea(con, 0, 0, platform::lastRow(con), platform::lastCol(con));
}

void RESTSCR(platform::Console& con, std::string_view screen) {
    platform::restoreArea(con, 0, 0, platform::lastRow(con), platform::lastCol(con), screen);
}

std::string SHADOW1(std::string_view screen, int lastColumn, int top, int left, int bottom,
                    int right) {
    return layShadow(screen, lastColumn, top, left, bottom, right, ShadowLook::Colour);
}

std::string SHADOW1BW(std::string_view screen, int lastColumn, int top, int left, int bottom,
                      int right) {
    return layShadow(screen, lastColumn, top, left, bottom, right, ShadowLook::Monochrome);
}
