// The aligned table of relaydex-history.

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "codecs/text.h"
#include "history/output_parts.h"
#include "platform/cp437.h"

namespace history::detail {
namespace {

// Columns of the table: 79 characters, so that no terminal of 80 wraps.
constexpr int kTimeWidth = 19;
constexpr int kLineWidth = 3;
constexpr int kKindWidth = 6;
constexpr int kNameWidth = 18;
constexpr int kAgeWidth = 3;
constexpr int kCityWidth = 13;
constexpr int kBpsWidth = 6;
constexpr int kMinutesWidth = 4;
// The widths add up to 72, and seven blanks separate the eight columns. Widening one column means
// narrowing another, or this no longer compiles.
static_assert(kTimeWidth + kLineWidth + kKindWidth + kNameWidth + kAgeWidth + kCityWidth +
                  kBpsWidth + kMinutesWidth + 7 ==
              79);

// Zero counts as one digit; 150 is divided twice and gives 3.
int digitsOf(std::size_t number) {
    int digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

// The digits of a number, without a heap.
struct Digits {
    // Room for the largest unsigned 64-bit number, which has 20 digits. A length of zero stands
    // for a missing value and prints as blanks.
    char text[20] = {};
    std::size_t length = 0;
};

template <typename Number>
Digits numberText(Number value) {
    Digits digits;
    digits.length = static_cast<std::size_t>(
        std::to_chars(digits.text, digits.text + sizeof digits.text, value).ptr - digits.text);
    return digits;
}

// A number is never cut: one wider than its column takes the room it needs
// from the text on its left.
int overflow(const Digits& number, int width) {
    return std::max(0, static_cast<int>(number.length) - width);
}

class TableWriter : public RowWriter {
  public:
    TableWriter(OutputSink& sink, const std::vector<std::string>& files, bool continuing)
        : sink_(sink), files_(files) {
        (void)continuing;
        // With several files each row starts with the number of its file. That column is two wide
        // up to 99 files and three from 100 on. It depends on the file list alone, so a continuing
        // writer given the same list aligns with the first one.
        tagged_ = files.size() > 1;
        fileWidth_ = std::max(2, digitsOf(files.size()));
    }

    void begin() override {
        std::string& out = sink_.text();
        if (tagged_) {
            // A legend of the files, counted from 1 as in the rows, so that a row can carry a
            // short number instead of a path.
            for (std::size_t i = 0; i < files_.size(); ++i) {
                out += "#" + std::to_string(i + 1) + " ";
                appendFileName(out, files_[i]);
                out += "\n";
            }
        }
        std::string header;
        if (tagged_) header += cell("#", fileWidth_) + " ";
        header += cell("Time", kTimeWidth) + " " + right("Ln", kLineWidth) + " " +
                  cell("Kind", kKindWidth) + " " + cell("Name", nameWidth()) + " " +
                  right("Age", kAgeWidth) + " " + cell("City", kCityWidth) + " " +
                  right("Bps", kBpsWidth) + " " + right("Min", kMinutesWidth);
        out += trimRight(header) + "\n";
    }

    // Built in a scratch line through a pointer, then turned into UTF-8 in
    // one pass: the table of a million rows goes out as fast as the CSV.
    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        // One byte a character is enough here, because the line stays in code page 437 until it is
        // complete. Column widths can then be counted in bytes, which UTF-8 would not allow.
        const std::size_t bound =
            256 + e.name.size() + e.city.size() + e.text1.size() + e.text2.size();
        if (line_.size() < bound) line_.resize(bound);
        char* p = line_.data();
        if (tagged_) p = right(p, numberText(row.fileIndex + 1), fileWidth_);
        char time[24];
        p = cell(p, std::string_view(time, writeIsoTime(time, e.login) - time), kTimeWidth);
        p = right(p, e.line ? numberText(*e.line) : Digits{}, kLineWidth);
        p = cell(p, kindName(e.kind), kKindWidth);
        if (isCall(e)) {
            const Digits age = e.age ? numberText(*e.age) : Digits{};
            const Digits bps = e.bps ? numberText(*e.bps) : Digits{};
            const Digits minutes = e.minutesOnline ? numberText(*e.minutesOnline) : Digits{};
            // Speed and minutes stand to the right of the city, so the city pays for their extra
            // digits: 12345 minutes are one digit too wide and leave it 12 columns. An age that is
            // too wide shortens the name in the same way, which keeps the columns behind it in
            // place.
            const int cityWidth =
                kCityWidth - overflow(bps, kBpsWidth) - overflow(minutes, kMinutesWidth);
            p = cell(p, e.name, nameWidth() - overflow(age, kAgeWidth));
            p = right(p, age, kAgeWidth);
            // Two is the least that cell can cut to, as it puts two dots at the end of a cut text.
            // Once this floor applies, the line grows wider than the table.
            p = cell(p, e.city, std::max(cityWidth, 2));
            p = right(p, bps, kBpsWidth);
            p = right(p, minutes, kMinutesWidth);
        } else {
            // These entries show no age, so their first text runs across Name, the blank and Age,
            // 22 columns when there is no file column. The address follows where speed and minutes
            // would stand, and is not cut.
            p = cell(p, e.text1, nameWidth() + 1 + kAgeWidth);
            p = cell(p, e.text2, kCityWidth);
            if (e.address) {
                const std::string address = addressText(*e.address);
                std::memcpy(p, address.data(), address.size());
                p += address.size();
            }
        }
        while (p > line_.data() && p[-1] == ' ') --p;
        std::string& out = sink_.text();
        const std::size_t start = out.size();
        // Grows the text for the worst case, three bytes a character and the line end, and cuts it
        // back below. A full line of 79 characters reserves 238 bytes and uses 80 if it is plain
        // ASCII. The pointer is taken only after this, since growing may move the buffer.
        out.resize(start + 3 * static_cast<std::size_t>(p - line_.data()) + 1);
        char* q = out.data() + start;
        for (const char* c = line_.data(); c < p; ++c) {
            const platform::Utf8Glyph& glyph = glyphs_[static_cast<unsigned char>(*c)];
            if (glyph.length == 1) {
                *q++ = glyph.bytes[0];
            } else {
                for (std::uint8_t i = 0; i < glyph.length; ++i) *q++ = glyph.bytes[i];
            }
        }
        *q++ = '\n';
        out.resize(static_cast<std::size_t>(q - out.data()));
        sink_.flushWhenFull();
    }

    void end() override { sink_.flush(); }

  private:
    // The file column and its blank come out of the name, so the total stays at 79: with up to 99
    // files the name keeps 15 of its 18 columns.
    int nameWidth() const { return tagged_ ? kNameWidth - fileWidth_ - 1 : kNameWidth; }
    static std::string cell(std::string_view text, int width) { return MAKELEN(text, width); }
    static std::string right(const std::string& text, int width) {
        if (static_cast<int>(text.size()) >= width) return text;
        return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    }
    // A text fitted to its column as MAKELEN fits it, and the blank behind.
    static char* cell(char* p, std::string_view text, int width) {
        const auto columns = static_cast<std::size_t>(width);
        if (text.size() > columns) {
            // "Springfield Heights" in 13 columns keeps 11 characters and becomes "Springfield..".
            // A text is only cut when the width is at least two, or the subtraction would wrap
            // around.
            std::memcpy(p, text.data(), columns - 2);
            std::memcpy(p + columns - 2, "..", 2);
        } else {
            if (!text.empty()) std::memcpy(p, text.data(), text.size());
            std::memset(p + text.size(), ' ', columns - text.size());
        }
        p[columns] = ' ';
        return p + columns + 1;
    }
    // A number right-aligned, never cut, and the blank behind.
    static char* right(char* p, const Digits& number, int width) {
        const auto columns = static_cast<std::size_t>(width);
        // 57600 in six columns gets one blank in front. A number that is too wide gets none and
        // pushes the rest of the line to the right, which write has made up for by narrowing the
        // text before it.
        if (number.length < columns) {
            std::memset(p, ' ', columns - number.length);
            p += columns - number.length;
        }
        std::memcpy(p, number.text, number.length);
        p[number.length] = ' ';
        return p + number.length + 1;
    }

    OutputSink& sink_;
    const std::array<platform::Utf8Glyph, 256>& glyphs_ = platform::cp437Utf8Table();
    std::vector<char> line_;
    // A copy, so the caller's list need not outlive the writer; the sink, held by reference, must.
    std::vector<std::string> files_;
    bool tagged_ = false;
    int fileWidth_ = 2;
};

}  // namespace

std::unique_ptr<RowWriter> makeTableWriter(OutputSink& sink, const std::vector<std::string>& files,
                                           bool continuing) {
    return std::make_unique<TableWriter>(sink, files, continuing);
}

}  // namespace history::detail
