// CSV rows of relaydex-history (RFC 4180, a header row).

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "history/output_parts.h"
#include "platform/cp437.h"

namespace history::detail {
namespace {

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
    CsvWriter(OutputSink& sink, bool continuing)
        : sink_(sink), glyphs_(platform::cp437Utf8Table()) {
        (void)continuing;
    }

    void begin() override {
        std::string& out = sink_.text();
        for (std::size_t i = 0; i < kColumns.size(); ++i) {
            if (i > 0) out += ',';
            out += kColumns[i];
        }
        out += "\r\n";
    }

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        if (row.file.data() != fileOf_.data() || row.file.size() != fileOf_.size()) {
            fileOf_ = row.file;
            file_.clear();
            appendFileName(file_, row.file);
        }
        // Each byte of a text becomes at most three, doubled when quoted.
        const std::size_t bound =
            512 + 2 * file_.size() +
            6 * (e.name.size() + e.city.size() + e.text1.size() + e.text2.size()) + e.flags.size() +
            e.downloadVolume.size();
        if (scratch_.size() < bound) scratch_.resize(bound);
        char* p = scratch_.data();
        const bool call = isCall(e);
        p = text(p, file_, false);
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
        if (call) p = callerText(p, e.name);
        *p++ = ',';
        p = number(p, e.age);
        *p++ = ',';
        if (call) p = callerText(p, e.city);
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
        if (!call) p = callerText(p, e.text1);
        *p++ = ',';
        if (!call) p = callerText(p, e.text2);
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

    static char* isoTime(char* p, const StoredTime& time) { return writeIsoTime(p, time); }

    // Quoted only when it holds a comma or a quote: the code page's control
    // bytes become glyphs, so no line break is ever inside a text.
    char* text(char* p, std::string_view value, bool cp437 = true, bool guard = false) const {
        // Most texts are plain ASCII without a comma or a quote: copied whole.
        if (isPlain(value)) {
            if (guard) *p++ = '\'';
            return raw(p, value);
        }
        bool quoted = false;
        for (char c : value) {
            if (c == ',' || c == '"' || (!cp437 && (c == '\r' || c == '\n'))) quoted = true;
        }
        if (quoted) *p++ = '"';
        if (guard) *p++ = '\'';
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (!cp437 || (byte >= 0x20 && byte < 0x7F)) {
                if (quoted && c == '"') *p++ = '"';
                *p++ = c;
            } else {
                const platform::Utf8Glyph& glyph = glyphs_[byte];
                for (std::uint8_t i = 0; i < glyph.length; ++i) *p++ = glyph.bytes[i];
            }
        }
        if (quoted) *p++ = '"';
        return p;
    }

    // A text the caller chose: one that a spreadsheet would take for a formula
    // (starting with = + - @) gets a leading apostrophe, which it shows as
    // text; "-=Zeus=-" stays readable as '-=Zeus=-.
    char* callerText(char* p, std::string_view value) const {
        const bool formula =
            !value.empty() && kFormulaStart.find(value.front()) != std::string_view::npos;
        return text(p, value, true, formula);
    }

    static constexpr std::string_view kFormulaStart = "=+-@";

    OutputSink& sink_;
    const std::array<platform::Utf8Glyph, 256>& glyphs_;
    std::vector<char> scratch_;
    std::string_view fileOf_;
    std::string file_;  // fileOf_ as it goes out
};

}  // namespace

std::unique_ptr<RowWriter> makeCsvWriter(OutputSink& sink, bool continuing) {
    return std::make_unique<CsvWriter>(sink, continuing);
}

}  // namespace history::detail
