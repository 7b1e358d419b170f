#include "history/output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "codecs/text.h"
#include "platform/cp437.h"

namespace history {
namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? 0 : value);
    for (auto shown = result.ptr - digits; shown < width; ++shown) out += '0';
    out.append(digits, result.ptr);
}

void appendIsoTime(std::string& out, const StoredTime& time, char separator = 'T') {
    if (time.year == 0 && time.month == 0) {
        out += "---";
    } else {
        appendDigits(out, time.year, 4);
        out += '-';
        appendDigits(out, time.month, 2);
        out += '-';
    }
    appendDigits(out, time.day, 2);
    out += separator;
    appendDigits(out, time.hour, 2);
    out += ':';
    appendDigits(out, time.minute, 2);
    if (time.second) {
        out += ':';
        appendDigits(out, *time.second, 2);
    }
}

std::string addressText(const Address& address) {
    std::string text;
    appendNumber(text, address.zone);
    text += ':';
    appendNumber(text, address.net);
    text += '/';
    appendNumber(text, address.node);
    text += '.';
    appendNumber(text, address.point);
    return text;
}

bool isCall(const HistoryEntry& entry) {
    return entry.kind != EntryKind::MailerOwn;
}

// The fields of every row, in the order of the CSV columns and JSON keys.
constexpr std::string_view kColumns[] = {
    "file",    "offset",  "format",    "time",           "line",        "kind",
    "name",    "age",     "city",      "flags",          "bps",         "security",
    "minutes", "seconds", "downloads", "download_bytes", "download_kb", "download_volume",
    "text1",   "text2",   "address"};

// The UTF-8 form of every code page 437 byte, looked up once.
struct Utf8Glyph {
    char bytes[3];
    std::uint8_t size;
};

const std::array<Utf8Glyph, 256>& utf8Glyphs() {
    static const std::array<Utf8Glyph, 256> glyphs = [] {
        std::array<Utf8Glyph, 256> table{};
        for (unsigned byte = 0; byte < table.size(); ++byte) {
            const std::string_view glyph = platform::cp437Utf8(static_cast<std::uint8_t>(byte));
            table[byte].size = static_cast<std::uint8_t>(glyph.size());
            for (std::size_t i = 0; i < glyph.size() && i < 3; ++i) table[byte].bytes[i] = glyph[i];
        }
        return table;
    }();
    return glyphs;
}

// Bytes that a CSV text cannot take as they are: quotes, commas, line ends,
// and what is not printable ASCII (a code page 437 glyph then).
constexpr std::array<std::uint8_t, 256> kSpecial = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        table[byte] = byte < 0x20 || byte >= 0x7F || byte == ',' || byte == '"' ? 1 : 0;
    }
    return table;
}();

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight bytes at a time: any byte below 0x20, from 0x7F on, a comma or a quote.
bool isPlain(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t found = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + at, 8);
        found |= (x & highs) | ((x - 0x20 * ones) & ~x & highs) | hasZeroByte(x ^ (0x7F * ones)) |
                 hasZeroByte(x ^ (',' * ones)) | hasZeroByte(x ^ ('"' * ones));
    }
    for (; at < text.size(); ++at) found |= kSpecial[static_cast<unsigned char>(text[at])];
    return found == 0;
}

// Rows are built in a scratch area through a pointer and appended to the sink
// in one piece: a million rows a second leave no room for per-character appends.
class CsvWriter : public RowWriter {
  public:
    explicit CsvWriter(OutputSink& sink) : sink_(sink), glyphs_(utf8Glyphs()) {}

    void begin(const std::vector<std::string>&) override {
        std::string& out = sink_.text();
        for (std::size_t i = 0; i < std::size(kColumns); ++i) {
            if (i > 0) out += ',';
            out += kColumns[i];
        }
        out += "\r\n";
    }

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        // Each byte of a text becomes at most three, doubled when quoted.
        const std::size_t bound =
            512 + 2 * row.file.size() +
            6 * (e.name.size() + e.city.size() + e.text1.size() + e.text2.size()) + e.flags.size() +
            e.downloadVolume.size();
        if (scratch_.size() < bound) scratch_.resize(bound);
        char* p = scratch_.data();
        const bool call = isCall(e);
        p = text(p, row.file, false);
        *p++ = ',';
        p = number(p, std::optional<std::uint64_t>(row.offset));
        *p++ = ',';
        p = raw(p, formatName(row.format));
        *p++ = ',';
        p = isoTime(p, e.login);
        *p++ = ',';
        p = number(p, e.line);
        *p++ = ',';
        p = raw(p, kindName(e.kind));
        *p++ = ',';
        if (call) p = text(p, e.name);
        *p++ = ',';
        p = number(p, e.age);
        *p++ = ',';
        if (call) p = text(p, e.city);
        *p++ = ',';
        p = raw(p, e.flags);
        *p++ = ',';
        p = number(p, e.bps);
        *p++ = ',';
        p = number(p, e.securityLevel);
        *p++ = ',';
        p = number(p, e.minutesOnline);
        *p++ = ',';
        p = number(p, e.secondsOnline);
        *p++ = ',';
        p = number(p, e.downloadCount);
        *p++ = ',';
        p = number(p, e.downloadBytes);
        *p++ = ',';
        p = number(p, e.downloadKilobytes);
        *p++ = ',';
        p = text(p, e.downloadVolume);
        *p++ = ',';
        if (!call) p = text(p, e.text1);
        *p++ = ',';
        if (!call) p = text(p, e.text2);
        *p++ = ',';
        if (e.address) p = raw(p, addressText(*e.address));
        *p++ = '\r';
        *p++ = '\n';
        sink_.text().append(scratch_.data(), static_cast<std::size_t>(p - scratch_.data()));
        sink_.flushWhenFull();
    }

    void end() override { sink_.flush(); }

  private:
    static char* raw(char* p, std::string_view text) {
        // An empty view may hold no pointer at all.
        if (text.empty()) return p;
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }

    template <typename Number>
    static char* number(char* p, const std::optional<Number>& value) {
        if (!value) return p;
        std::uint64_t rest = static_cast<std::uint64_t>(*value);
        char digits[20];
        char* end = digits + sizeof digits;
        char* first = end;
        while (rest >= 100) {
            first -= 2;
            std::memcpy(first, kDigitPairs + 2 * (rest % 100), 2);
            rest /= 100;
        }
        if (rest >= 10) {
            first -= 2;
            std::memcpy(first, kDigitPairs + 2 * rest, 2);
        } else {
            *--first = static_cast<char>('0' + rest);
        }
        return raw(p, std::string_view(first, static_cast<std::size_t>(end - first)));
    }

    static char* digits(char* p, int value, int width) {
        unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        return p + width;
    }

    static char* isoTime(char* p, const StoredTime& time) {
        if (time.year == 0 && time.month == 0) {
            p = raw(p, "---");
        } else {
            p = digits(p, time.year, 4);
            *p++ = '-';
            p = digits(p, time.month, 2);
            *p++ = '-';
        }
        p = digits(p, time.day, 2);
        *p++ = 'T';
        p = digits(p, time.hour, 2);
        *p++ = ':';
        p = digits(p, time.minute, 2);
        if (time.second) {
            *p++ = ':';
            p = digits(p, *time.second, 2);
        }
        return p;
    }

    // Quoted only when it holds a comma or a quote: the code page's control
    // bytes become glyphs, so no line break is ever inside a text.
    char* text(char* p, std::string_view value, bool cp437 = true) const {
        // Most texts are plain ASCII without a comma or a quote: copied whole.
        if (isPlain(value)) return raw(p, value);
        bool quoted = false;
        for (char c : value) {
            if (c == ',' || c == '"' || (!cp437 && (c == '\r' || c == '\n'))) quoted = true;
        }
        if (quoted) *p++ = '"';
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (!cp437 || (byte >= 0x20 && byte < 0x7F)) {
                if (quoted && c == '"') *p++ = '"';
                *p++ = c;
            } else {
                const Utf8Glyph& glyph = glyphs_[byte];
                for (std::uint8_t i = 0; i < glyph.size; ++i) *p++ = glyph.bytes[i];
            }
        }
        if (quoted) *p++ = '"';
        return p;
    }

    OutputSink& sink_;
    const std::array<Utf8Glyph, 256>& glyphs_;
    std::vector<char> scratch_;
};

nlohmann::ordered_json jsonOf(const Row& row) {
    const HistoryEntry& e = row.entry;
    const bool call = isCall(e);
    auto text = [](std::string_view cp437) {
        std::string utf8;
        appendUtf8(utf8, cp437);
        return nlohmann::ordered_json(utf8);
    };
    auto number = [](const auto& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json object;
    object["file"] = std::string(row.file);
    object["offset"] = row.offset;
    object["format"] = std::string(formatName(row.format));
    object["time"] = isoTime(e.login);
    object["line"] = number(e.line);
    object["kind"] = std::string(kindName(e.kind));
    object["name"] = call ? text(e.name) : nullptr;
    object["age"] = number(e.age);
    object["city"] = call ? text(e.city) : nullptr;
    object["flags"] = e.flags.empty() ? nullptr : nlohmann::ordered_json(std::string(e.flags));
    object["bps"] = number(e.bps);
    object["security"] = number(e.securityLevel);
    object["minutes"] = number(e.minutesOnline);
    object["seconds"] = number(e.secondsOnline);
    object["downloads"] = number(e.downloadCount);
    object["download_bytes"] = number(e.downloadBytes);
    object["download_kb"] = number(e.downloadKilobytes);
    object["download_volume"] =
        e.downloadVolume.empty() ? nullptr : nlohmann::ordered_json(std::string(e.downloadVolume));
    object["text1"] = call ? nullptr : text(e.text1);
    object["text2"] = call ? nullptr : text(e.text2);
    object["address"] =
        e.address ? nlohmann::ordered_json(addressText(*e.address)) : nlohmann::ordered_json();
    return object;
}

class JsonWriter : public RowWriter {
  public:
    JsonWriter(OutputSink& sink, bool lines) : sink_(sink), lines_(lines) {}

    void begin(const std::vector<std::string>&) override {
        if (!lines_) sink_.text() += '[';
    }

    void write(const Row& row) override {
        std::string& out = sink_.text();
        if (!lines_) out += first_ ? "\n" : ",\n";
        first_ = false;
        // A file name need not be UTF-8: its bad bytes become U+FFFD.
        out += jsonOf(row).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        if (lines_) out += '\n';
        sink_.flushWhenFull();
    }

    void end() override {
        if (!lines_) sink_.text() += first_ ? "]\n" : "\n]\n";
        sink_.flush();
    }

  private:
    OutputSink& sink_;
    bool lines_;
    bool first_ = true;
};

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

void OutputSink::flush() {
    if (fd_ == -1 && !capture_) return;
    writeThrough({});
}

void OutputSink::writeThrough(std::string_view bytes) {
    if (capture_) {
        *capture_ += buffer_;
        *capture_ += bytes;
        buffer_.clear();
        return;
    }
    for (std::string_view rest : {std::string_view(buffer_), bytes}) {
        while (good_ && !rest.empty()) {
            const ssize_t written = ::write(fd_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                good_ = false;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    buffer_.clear();
}

std::unique_ptr<RowWriter> makeRowWriter(OutputStyle style, OutputSink& sink) {
    switch (style) {
        case OutputStyle::Csv:
            return std::make_unique<CsvWriter>(sink);
        case OutputStyle::Json:
            return std::make_unique<JsonWriter>(sink, false);
        case OutputStyle::JsonLines:
            return std::make_unique<JsonWriter>(sink, true);
        case OutputStyle::Table:
            break;
    }
    return std::make_unique<TableWriter>(sink);
}

std::string_view kindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::BbsCall:
            return "bbs";
        case EntryKind::LocalLogin:
            return "local";
        case EntryKind::UserDefined:
            return "user";
        case EntryKind::MailerOwn:
            break;
    }
    return "mailer";
}

std::string isoTime(const StoredTime& time) {
    std::string text;
    appendIsoTime(text, time);
    return text;
}

void appendUtf8(std::string& out, std::string_view cp437) {
    const std::array<Utf8Glyph, 256>& glyphs = utf8Glyphs();
    for (char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out.append(glyphs[byte].bytes, glyphs[byte].size);
        }
    }
}

}  // namespace history
