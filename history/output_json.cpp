// JSON output of relaydex-history: one array, or one object a line.

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "history/output_parts.h"
#include "platform/cp437.h"

namespace history::detail {
namespace {

// Each code page 437 byte as it stands in a JSON string: its UTF-8, the quote
// and the backslash escaped. At most three bytes.
struct JsonGlyph {
    // All three bytes are copied whatever the length, so the unused ones must exist too; length
    // tells how far the output really advances.
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};

// Built on the first call and shared by the writers after that; the initialization of a local
// static is thread-safe.
const std::array<JsonGlyph, 256>& jsonGlyphs() {
    static const std::array<JsonGlyph, 256> table = [] {
        std::array<JsonGlyph, 256> glyphs{};
        const std::array<platform::Utf8Glyph, 256>& utf8 = platform::cp437Utf8Table();
        for (unsigned byte = 0; byte < 256; ++byte) {
            JsonGlyph& glyph = glyphs[byte];
            // Tested before the printable range, which contains both characters and would let them
            // through unescaped.
            if (byte == '"' || byte == '\\') {
                glyph.bytes = {'\\', static_cast<char>(byte), 0};
                glyph.length = 2;
            } else if (byte >= 0x20 && byte < 0x7F) {
                glyph.bytes[0] = static_cast<char>(byte);
                glyph.length = 1;
            } else {
                for (std::uint8_t i = 0; i < utf8[byte].length; ++i) {
                    glyph.bytes[i] = utf8[byte].bytes[i];
                }
                glyph.length = utf8[byte].length;
            }
        }
        return glyphs;
    }();
    return table;
}

// Rows are built in a scratch area through a pointer, as the CSV rows are.
class JsonWriter : public RowWriter {
  public:
    // A continuing writer starts as if a row had gone before, so that even its first row opens
    // with a comma.
    JsonWriter(OutputSink& sink, bool lines, bool continuing)
        : sink_(sink), lines_(lines), first_(!continuing), glyphs_(jsonGlyphs()) {}

    void begin() override {
        if (!lines_) sink_.text() += '[';
    }

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        // The escaped name is reused while pointer and length stay the same; the characters are
        // not compared. A different name of equal length must therefore not be put in the same
        // storage between rows.
        if (row.file.data() != fileOf_.data() || row.file.size() != fileOf_.size()) {
            fileOf_ = row.file;
            file_.clear();
            appendJsonFileName(file_, row.file);
        }
        // The helpers below write without checking for room, so the bound must cover the longest
        // row. Name, city and the two texts count three bytes a character, the longest glyph; the
        // file name is already escaped and counts once. A new key or field has to fit in the fixed
        // part or raise it.
        const std::size_t bound =
            768 + file_.size() +
            3 * (e.name.size() + e.city.size() + e.text1.size() + e.text2.size()) +
            2 * (e.flags.size() + e.downloadVolume.size());
        if (scratch_.size() < bound) scratch_.resize(bound);
        char* p = scratch_.data();
        // The separator goes before a row, not after it, so the array never ends in a stray comma
        // and no row needs to know whether another follows.
        if (!lines_) p = raw(p, first_ ? "\n" : ",\n");
        first_ = false;
        const bool call = isCall(e);
        p = raw(p, "{\"file\":\"");
        p = raw(p, file_);
        p = raw(p, "\",\"offset\":");
        p = number(p, std::optional<std::uint64_t>(row.offset));
        p = raw(p, ",\"format\":\"");
        p = raw(p, formatName(row.format));
        p = raw(p, "\",\"time\":\"");
        p = isoTime(p, e.login);
        p = raw(p, "\",\"line\":");
        p = number(p, e.line);
        p = raw(p, ",\"kind\":\"");
        p = raw(p, kindName(e.kind));
        p = raw(p, "\",\"name\":");
        // Every key appears in every row, with null where it does not apply, so all objects have
        // the same shape. An empty name of a call stays an empty string, whereas empty flags or an
        // empty volume become null.
        p = call ? text(p, e.name) : null(p);
        p = raw(p, ",\"age\":");
        p = number(p, e.age);
        p = raw(p, ",\"city\":");
        p = call ? text(p, e.city) : null(p);
        p = raw(p, ",\"flags\":");
        p = e.flags.empty() ? null(p) : text(p, e.flags);
        p = raw(p, ",\"bps\":");
        p = number(p, e.bps);
        p = raw(p, ",\"security\":");
        p = number(p, e.securityLevel);
        p = raw(p, ",\"minutes\":");
        p = number(p, e.minutesOnline);
        p = raw(p, ",\"seconds\":");
        p = number(p, e.secondsOnline);
        p = raw(p, ",\"downloads\":");
        p = number(p, e.downloadCount);
        p = raw(p, ",\"download_bytes\":");
        p = number(p, e.downloadBytes);
        p = raw(p, ",\"download_kb\":");
        p = number(p, e.downloadKilobytes);
        p = raw(p, ",\"download_volume\":");
        p = e.downloadVolume.empty() ? null(p) : text(p, e.downloadVolume);
        p = raw(p, ",\"text1\":");
        p = call ? null(p) : text(p, e.text1);
        p = raw(p, ",\"text2\":");
        p = call ? null(p) : text(p, e.text2);
        p = raw(p, ",\"address\":");
        if (e.address) {
            *p++ = '"';
            // The temporary string lives until the end of this statement, by which time raw has
            // copied it.
            p = raw(p, addressText(*e.address));
            *p++ = '"';
        } else {
            p = null(p);
        }
        *p++ = '}';
        if (lines_) *p++ = '\n';
        sink_.text().append(scratch_.data(), static_cast<std::size_t>(p - scratch_.data()));
        sink_.flushWhenFull();
    }

    void end() override {
        // Without any row the array closes at once as [], otherwise the bracket gets a line of its
        // own.
        if (!lines_) sink_.text() += first_ ? "]\n" : "\n]\n";
        sink_.flush();
    }

    // Only edits the text; putting it into the sink is left to the caller. An empty text leaves
    // first_ set, so the next one that holds rows loses its comma instead.
    void joinFormatted(std::string& text) override {
        // The rows of a continuing writer each open with ",": not the first.
        if (!lines_ && first_ && !text.empty()) {
            text.erase(0, 1);
            first_ = false;
        }
    }

  private:
    static char* raw(char* p, std::string_view text) {
        if (text.empty()) return p;
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }

    static char* null(char* p) { return raw(p, "null"); }

    template <typename Number>
    static char* number(char* p, const std::optional<Number>& value) {
        if (!value) return null(p);
        // The longest 64-bit integer takes 20 characters, so 24 are enough and the conversion
        // cannot run out of room.
        return std::to_chars(p, p + 24, *value).ptr;
    }

    static char* isoTime(char* p, const StoredTime& time) { return writeIsoTime(p, time); }

    char* text(char* p, std::string_view cp437) const {
        *p++ = '"';
        for (char c : cp437) {
            const JsonGlyph& glyph = glyphs_[static_cast<unsigned char>(c)];
            // A copy of fixed size avoids a loop over the glyph. The surplus of up to two bytes is
            // overwritten by the next glyph or the closing quote, but it does need room in the
            // scratch area.
            std::memcpy(p, glyph.bytes.data(), 3);
            p += glyph.length;
        }
        *p++ = '"';
        return p;
    }

    OutputSink& sink_;
    bool lines_;
    bool first_;
    const std::array<JsonGlyph, 256>& glyphs_;
    std::vector<char> scratch_;
    // A view, not a copy: it is kept to recognise the name of the row before.
    std::string_view fileOf_;
    std::string file_;
};

}  // namespace

std::unique_ptr<RowWriter> makeJsonWriter(OutputSink& sink, bool lines, bool continuing) {
    return std::make_unique<JsonWriter>(sink, lines, continuing);
}

}  // namespace history::detail
