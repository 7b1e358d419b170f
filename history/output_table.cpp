// The aligned table of relaydex-history.

#include "codecs/text.h"
#include "history/output_parts.h"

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
static_assert(kTimeWidth + kLineWidth + kKindWidth + kNameWidth + kAgeWidth + kCityWidth +
                  kBpsWidth + kMinutesWidth + 7 ==
              79);

int digitsOf(std::size_t number) {
    int digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

// A number is never cut: one wider than its column takes the room it needs
// from the text on its left.
int overflow(const std::string& number, int width) {
    return std::max(0, static_cast<int>(number.size()) - width);
}

class TableWriter : public RowWriter {
  public:
    TableWriter(OutputSink& sink, const std::vector<std::string>& files, bool continuing)
        : sink_(sink), files_(files) {
        (void)continuing;
        tagged_ = files.size() > 1;
        fileWidth_ = std::max(2, digitsOf(files.size()));
    }

    void begin() override {
        std::string& out = sink_.text();
        if (tagged_) {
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

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        std::string line;
        if (tagged_) line += right(std::to_string(row.fileIndex + 1), fileWidth_) + " ";
        std::string time;
        appendIsoTime(time, e.login);
        line += cell(time, kTimeWidth) + " ";
        line += right(e.line ? std::to_string(*e.line) : "", kLineWidth) + " ";
        line += cell(kindName(e.kind), kKindWidth) + " ";
        if (isCall(e)) {
            const std::string age = e.age ? std::to_string(*e.age) : "";
            const std::string bps = e.bps ? std::to_string(*e.bps) : "";
            const std::string minutes = e.minutesOnline ? std::to_string(*e.minutesOnline) : "";
            const int cityWidth =
                kCityWidth - overflow(bps, kBpsWidth) - overflow(minutes, kMinutesWidth);
            line += cell(e.name, nameWidth() - overflow(age, kAgeWidth)) + " ";
            line += right(age, kAgeWidth) + " ";
            line += cell(e.city, std::max(cityWidth, 2)) + " ";
            line += right(bps, kBpsWidth) + " ";
            line += right(minutes, kMinutesWidth);
        } else {
            line += cell(e.text1, nameWidth() + 1 + kAgeWidth) + " ";
            line += cell(e.text2, kCityWidth) + " ";
            line += e.address ? addressText(*e.address) : "";
        }
        appendUtf8(sink_.text(), trimRight(line));
        sink_.text() += '\n';
        sink_.flushWhenFull();
    }

    void end() override { sink_.flush(); }

  private:
    int nameWidth() const { return tagged_ ? kNameWidth - fileWidth_ - 1 : kNameWidth; }
    static std::string cell(std::string_view text, int width) { return MAKELEN(text, width); }
    static std::string right(const std::string& text, int width) {
        if (static_cast<int>(text.size()) >= width) return text;
        return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    }

    OutputSink& sink_;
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
