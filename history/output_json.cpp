// JSON output of relaydex-history: one array, or one object a line.

#include <nlohmann/json.hpp>

#include "history/output_parts.h"

namespace history::detail {
namespace {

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

}  // namespace

std::unique_ptr<RowWriter> makeJsonWriter(OutputSink& sink, bool lines) {
    return std::make_unique<JsonWriter>(sink, lines);
}

}  // namespace history::detail
