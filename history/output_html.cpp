// The web page of relaydex-history: the last callers as one page that needs
// nothing else, neither a script nor another file, in the colours of the
// program's screen.

#include <string>

#include "history/output_parts.h"
#include "status/program_identity.h"

namespace history::detail {
namespace {

// Builds the page in a fixed order: begin puts the head, the style and the open table into the
// sink's text, write adds one table row per entry, and end closes the table and flushes. An
// entry's names and texts pass from code page 437 to UTF-8 and then through the escaping on their
// way to the sink, while the title is only escaped. A flag set by write and joinFormatted tells
// end whether there were rows, so those formatted elsewhere count too.
constexpr std::string_view kStyle =
    "body{margin:0;padding:2em 1em;background:#000;color:#aaa;"
    "font:16px/1.4 'DejaVu Sans Mono','Liberation Mono',Consolas,monospace}"
    "main{max-width:62em;margin:0 auto;background:#0000aa;border:3px double #55ffff;"
    "padding:1em 1.5em}"
    "h1{margin:0 0 .8em;color:#ffff55;font-size:1.3em;text-align:center;"
    "border-bottom:1px solid #55ffff;padding-bottom:.4em}"
    "table{width:100%;border-collapse:collapse}"
    "th{color:#55ffff;text-align:left;font-weight:normal;border-bottom:1px solid #55ffff;"
    "padding:.2em .6em}"
    "td{color:#fff;padding:.2em .6em;white-space:nowrap}"
    "td.n,th.n{text-align:right}"
    "td.t{color:#55ff55}"
    "tbody tr:nth-child(even){background:#000088}"
    "p{margin:.8em 0 0;color:#aaa;font-size:.8em;text-align:right}";

// Text for HTML: no markup of a caller's ever takes effect.
void appendEscaped(std::string& out, std::string_view utf8) {
    // Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none of them matches a case here.
    for (char c : utf8) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

void appendCp437(std::string& out, std::string_view cp437) {
    std::string utf8;
    appendUtf8(utf8, cp437);
    appendEscaped(out, utf8);
}

// A field the entry lacks still gets its cell, left empty, because leaving it out would shift the
// later cells under the wrong headings. A stored zero shows as 0, so the two stay distinct.
template <typename Number>
void appendCell(std::string& out, const std::optional<Number>& value) {
    out += "<td class=\"n\">";
    if (value) out += std::to_string(*value);
    out += "</td>";
}

class HtmlWriter : public RowWriter {
  public:
    HtmlWriter(OutputSink& sink, std::string title) : sink_(sink), title_(std::move(title)) {}

    void begin() override {
        std::string& out = sink_.text();
        out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
        out += "<title>";
        appendEscaped(out, title_);
        out += "</title>\n<style>";
        out += kStyle;
        out += "</style>\n</head>\n<body>\n<main>\n<h1>";
        appendEscaped(out, title_);
        out +=
            "</h1>\n<table>\n<thead><tr><th>When</th><th class=\"n\">Line</th><th>Name</th>"
            "<th class=\"n\">Age</th><th>From</th><th class=\"n\">Speed</th>"
            "<th class=\"n\">Minutes</th></tr></thead>\n<tbody>\n";
    }

    void write(const Row& row) override {
        const HistoryEntry& e = row.entry;
        std::string& out = sink_.text();
        std::string iso;
        appendIsoTime(iso, e.login);
        std::string shown;
        // The attribute keeps the full ISO time, the reader sees a shorter one: 1996-03-05
        // 14:07:09 is cut to its first 16 characters, 1996-03-05 14:07. With the day of the month
        // only, ---05 14:07 loses its three dashes and becomes day 05 14:07.
        appendIsoTime(shown, e.login, ' ');
        if (e.login.dayOfMonthOnly()) shown = "day " + shown.substr(3);
        out += "<tr><td class=\"t\"><time datetime=\"";
        out += iso;
        out += "\">";
        out += shown.substr(0, shown.size() > 16 && !e.login.dayOfMonthOnly() ? 16 : shown.size());
        out += "</time></td>";
        appendCell(out, e.line);
        out += "<td>";
        // Entries that are no calls show their two texts under Name and From instead.
        appendCp437(out, isCall(e) ? e.name : e.text1);
        out += "</td>";
        appendCell(out, e.age);
        out += "<td>";
        appendCp437(out, isCall(e) ? e.city : e.text2);
        out += "</td>";
        appendCell(out, e.bps);
        appendCell(out, e.minutesOnline);
        out += "</tr>\n";
        any_ = true;
        sink_.flushWhenFull();
    }

    // Rows of a table need no separator, so the text stays as it is. Without the note taken here,
    // end would add its "No calls yet" row below rows that came from another writer.
    void joinFormatted(std::string& text) override { any_ = any_ || !text.empty(); }

    void end() override {
        std::string& out = sink_.text();
        // A new node has no call yet: the page says so rather than stay blank.
        if (!any_) out += "<tr><td colspan=\"7\">No calls yet</td></tr>\n";
        out += "</tbody>\n</table>\n<p>";
        out += kProgramName;
        out += ' ';
        out += kVersion;
        out += "</p>\n</main>\n</body>\n</html>\n";
        sink_.flush();
    }

  private:
    OutputSink& sink_;
    std::string title_;
    bool any_ = false;
};

}  // namespace

// The title is copied, but the sink is held by reference and must outlive the writer.
std::unique_ptr<RowWriter> makeHtmlWriter(OutputSink& sink, const std::string& title) {
    return std::make_unique<HtmlWriter>(sink, title);
}

}  // namespace history::detail
