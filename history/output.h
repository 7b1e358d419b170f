#pragma once
// The three outputs of relaydex-history: an aligned table of 80 columns,
// CSV (RFC 4180, a header row) and JSON (one array, or one object a line).
// Texts go out as UTF-8 from code page 437.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/source.h"
#include "platform/files.h"

namespace history {

// Collects output and hands it on in large writes: to a descriptor, or to a
// text (tests). A sink made without either only collects.
class OutputSink {
  public:
    OutputSink() = default;
    explicit OutputSink(platform::NativeHandle handle) : handle_(handle) {}
    explicit OutputSink(std::string& capture) : capture_(&capture) {}
    ~OutputSink() { flush(); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    std::string& text() { return buffer_; }
    void flushWhenFull() {
        if (buffer_.size() >= kFlushBytes && (platform::isValid(handle_) || capture_)) flush();
    }
    void flush();
    // What is collected, then `bytes` without a copy into the collection.
    void writeThrough(std::string_view bytes);
    // False once a write to the descriptor failed.
    bool good() const { return good_; }

  private:
    static constexpr std::size_t kFlushBytes = 256 * 1024;
    platform::NativeHandle handle_ = platform::kInvalidHandle;
    std::string* capture_ = nullptr;
    std::string buffer_;
    bool good_ = true;
};

enum class OutputStyle { Table, Csv, Json, JsonLines, Html };

struct Options;

class RowWriter {
  public:
    virtual ~RowWriter() = default;
    virtual void begin() = 0;
    virtual void write(const Row& row) = 0;
    virtual void end() = 0;
    // Rows that a writer made `continuing` formatted elsewhere, to go out
    // next: given what separates them from the rows before.
    virtual void joinFormatted(std::string& text) { (void)text; }
};

// A writer of the options' output for their files; a `continuing` one
// formats rows that follow rows of another writer, and writes no header.
std::unique_ptr<RowWriter> makeRowWriter(const Options& options, OutputSink& sink,
                                         bool continuing = false);

// The pieces every output shares, for the tests.
std::string_view kindName(EntryKind kind);
// ISO 8601 local time as far as the entry stores it: 1996-03-05T14:07:09,
// 1996-03-05T14:07 without seconds, ---05T14:07 with the day of the month only.
std::string isoTime(const StoredTime& time);
void appendUtf8(std::string& out, std::string_view cp437);
// A file name as JSON keeps it: control characters as \r, \n, \t or \u00XX,
// bytes that are no UTF-8 as U+FFFD.
void appendFileName(std::string& out, std::string_view name);

}  // namespace history
