/*
 * Turns times, addresses, names and CP437 text into output text and moves it to its destination.
 * makeRowWriter picks the row writer for the chosen style. A sink gathers text in its buffer, and
 * writeThrough sends that buffer, followed by the bytes passed in, to a capture string or the
 * platform handle. The first failed write marks the sink, and nothing more goes to the handle
 * after that.
 */
#include "history/output.h"

#include <array>
#include <charconv>
#include <cstring>

#include "history/options.h"
#include "history/output_parts.h"
#include "platform/cp437.h"

namespace history {
namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Pads with zeros but never cuts: 7 in width 2 gives 07, while 1997 in width 2 stays 1997. A
// negative value counts as 0.
void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? 0 : value);
    for (auto shown = result.ptr - digits; shown < width; ++shown) out += '0';
    out.append(digits, result.ptr);
}

// The bytes of the well-formed UTF-8 character `text` starts with, 0 when
// it starts with none.
std::size_t utf8Length(std::string_view text) {
    // The first byte is read unchecked, so `text` must not be empty.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range of the second byte, narrowed below for four leads: E0 and F0 to refuse overlong
    // forms, ED to refuse surrogates, F4 to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

namespace detail {

// A time without year and month starts with three dashes instead, as in ---05T14:30; seconds
// appear only when stored.
void appendIsoTime(std::string& out, const StoredTime& time, char separator) {
    if (time.dayOfMonthOnly()) {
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

// Like appendIsoTime with a T, but into raw memory and without a terminator; returns the end. The
// caller provides the room, 19 bytes at most: each field takes exactly its width, and higher
// digits are dropped.
char* writeIsoTime(char* p, const StoredTime& time) {
    auto digits = [&](int value, int width) {
        unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        p += width;
    };
    if (time.dayOfMonthOnly()) {
        std::memcpy(p, "---", 3);
        p += 3;
    } else {
        digits(time.year, 4);
        *p++ = '-';
        digits(time.month, 2);
        *p++ = '-';
    }
    digits(time.day, 2);
    *p++ = 'T';
    digits(time.hour, 2);
    *p++ = ':';
    digits(time.minute, 2);
    if (time.second) {
        *p++ = ':';
        digits(*time.second, 2);
    }
    return p;
}

// The point is written even when it is 0, as in 2:240/5.0.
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

const std::array<std::string_view, 21> kColumns = {
    "file",    "offset",  "format",    "time",           "line",        "kind",
    "name",    "age",     "city",      "flags",          "bps",         "security",
    "minutes", "seconds", "downloads", "download_bytes", "download_kb", "download_volume",
    "text1",   "text2",   "address"};

}  // namespace detail

void OutputSink::flush() {
    if (!platform::isValid(handle_) && !capture_) return;
    writeThrough({});
}

void OutputSink::writeThrough(std::string_view bytes) {
    if (capture_) {
        *capture_ += buffer_;
        *capture_ += bytes;
        buffer_.clear();
        return;
    }
    // The buffered text is older and goes first, which keeps the order; `bytes` is written without
    // being copied into the buffer.
    for (std::string_view part : {std::string_view(buffer_), bytes}) {
        // A short write counts as a failure. good_ then stays false, later parts are skipped, and
        // runHistory returns 1.
        if (good_ && !part.empty()) good_ = platform::writeFile(handle_, part) == part.size();
    }
    buffer_.clear();
}

std::unique_ptr<RowWriter> makeRowWriter(const Options& options, OutputSink& sink,
                                         bool continuing) {
    switch (options.style) {
        case OutputStyle::Csv:
            return detail::makeCsvWriter(sink, continuing);
        case OutputStyle::Json:
            return detail::makeJsonWriter(sink, false, continuing);
        case OutputStyle::JsonLines:
            return detail::makeJsonWriter(sink, true, continuing);
        case OutputStyle::Html:
            return detail::makeHtmlWriter(sink, options.title);
        case OutputStyle::Table:
            break;
    }
    return detail::makeTableWriter(sink, options.files, continuing);
}

// These names are also what --kind accepts, so changing one changes the command line.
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

namespace {

// Control characters are escaped the JSON way in both forms, so a line feed in a name cannot break
// a line of output; `json` adds the escapes for quotes and backslashes.
void appendName(std::string& out, std::string_view name, bool json) {
    std::size_t at = 0;
    while (at < name.size()) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            constexpr std::string_view kShort = "btn?fr";
            if (byte >= '\b' && byte <= '\r' && byte != 0x0B) {
                out += '\\';
                out += kShort[byte - '\b'];
            } else {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            }
            ++at;
            continue;
        }
        // Only the backslash goes out here; the character itself follows below.
        if (json && (byte == '"' || byte == '\\')) out += '\\';
        const std::size_t length = utf8Length(name.substr(at));
        // A byte that starts no well-formed character becomes one U+FFFD and the scan goes on at
        // the next byte, so a name in another encoding still comes out as valid UTF-8.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(name.substr(at, length));
            at += length;
        }
    }
}

}  // namespace

void appendFileName(std::string& out, std::string_view name) {
    appendName(out, name, false);
}

namespace detail {

void appendJsonFileName(std::string& out, std::string_view name) {
    appendName(out, name, true);
}

}  // namespace detail

std::string isoTime(const StoredTime& time) {
    std::string text;
    detail::appendIsoTime(text, time);
    return text;
}

void appendUtf8(std::string& out, std::string_view cp437) {
    const std::array<platform::Utf8Glyph, 256>& glyphs = platform::cp437Utf8Table();
    for (char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII is the same in both encodings; control bytes and 7F take their glyph
        // from the table, as the upper half does.
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out.append(glyphs[byte].bytes.data(), glyphs[byte].length);
        }
    }
}

}  // namespace history
