#include "history/output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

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

void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? 0 : value);
    for (auto shown = result.ptr - digits; shown < width; ++shown) out += '0';
    out.append(digits, result.ptr);
}

}  // namespace

namespace detail {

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
            return detail::makeCsvWriter(sink);
        case OutputStyle::Json:
            return detail::makeJsonWriter(sink, false);
        case OutputStyle::JsonLines:
            return detail::makeJsonWriter(sink, true);
        case OutputStyle::Table:
            break;
    }
    return detail::makeTableWriter(sink);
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
    detail::appendIsoTime(text, time);
    return text;
}

void appendUtf8(std::string& out, std::string_view cp437) {
    const std::array<platform::Utf8Glyph, 256>& glyphs = platform::cp437Utf8Table();
    for (char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out.append(glyphs[byte].bytes.data(), glyphs[byte].length);
        }
    }
}

}  // namespace history
