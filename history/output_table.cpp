// The aligned table of relaydex-history.

#include "codecs/text.h"
#include "history/output_parts.h"

namespace history::detail {
namespace {

// Columns of the table: 79 characters, so that no terminal of 80 wraps.
constexpr int kTimeWidth = 16;
constexpr int kLineWidth = 3;
constexpr int kKindWidth = 6;
constexpr int kNameWidth = 20;
constexpr int kAgeWidth = 3;
constexpr int kCityWidth = 14;
constexpr int kBpsWidth = 6;
constexpr int kMinutesWidth = 4;
constexpr int kFileWidth = 2;
static_assert(kTimeWidth + kLineWidth + kKindWidth + kNameWidth + kAgeWidth + kCityWidth +
                  kBpsWidth + kMinutesWidth + 7 ==
              79);

class TableWriter : public RowWriter {
  public:
    explicit TableWriter(OutputSink& sink) : sink_(sink) {}

    void begin(const std::vector<std::string>& files) override {
        std::string& out = sink_.text();
        tagged_ = files.size() > 1;
        if (tagged_) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                out += "#" + std::to_string(i + 1) + " " + files[i] + "\n";
            }
        }
        std::string header;
        if (tagged_) header += cell("#", kFileWidth) + " ";
        header += cell("Time", kTimeWidth) + " " + right("Ln", kLineWidth) + " " +
                  cell("Kind", kKindWidth) + " " + cell("Name", nameWidth()) + " " +
                  right("Age", kAgeWidth) + " " + cell("City", kCityWidth) + " " +
                  right("Bps", kBpsWidth) + " " + right("Min", kMinutesWidth);
        out += trimRight(header) + "\n";
    }

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        std::string line;
        if (tagged_) line += right(std::to_string(row.fileIndex + 1), kFileWidth) + " ";
        std::string time;
        appendIsoTime(time, e.login, ' ');
        line += cell(time.substr(0, kTimeWidth), kTimeWidth) + " ";
        line += right(e.line ? std::to_string(*e.line) : "", kLineWidth) + " ";
        line += cell(kindName(e.kind), kKindWidth) + " ";
        if (isCall(e)) {
            line += cell(e.name, nameWidth()) + " ";
            line += right(e.age ? std::to_string(*e.age) : "", kAgeWidth) + " ";
            line += cell(e.city, kCityWidth) + " ";
            line += right(e.bps ? std::to_string(*e.bps) : "", kBpsWidth) + " ";
            line += right(e.minutesOnline ? std::to_string(*e.minutesOnline) : "", kMinutesWidth);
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
    int nameWidth() const { return tagged_ ? kNameWidth - kFileWidth - 1 : kNameWidth; }
    static std::string cell(std::string_view text, int width) { return MAKELEN(text, width); }
    static std::string right(const std::string& text, int width) {
        if (static_cast<int>(text.size()) >= width) return text.substr(0, width);
        return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    }

    OutputSink& sink_;
    bool tagged_ = false;
};

}  // namespace

std::unique_ptr<RowWriter> makeTableWriter(OutputSink& sink) {
    return std::make_unique<TableWriter>(sink);
}

}  // namespace history::detail
