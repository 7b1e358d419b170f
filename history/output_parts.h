#pragma once
// What the three row writers of relaydex-history share; not for other users.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/output.h"

namespace history::detail {

void appendIsoTime(std::string& out, const StoredTime& time, char separator = 'T');
// The same through a pointer, at most 19 bytes: where it ends.
char* writeIsoTime(char* p, const StoredTime& time);
// zone:net/node.point, as the mailers show an address.
std::string addressText(const Address& address);
bool isCall(const HistoryEntry& entry);

// The fields of every row, in the order of the CSV columns and JSON keys.
extern const std::array<std::string_view, 21> kColumns;

std::unique_ptr<RowWriter> makeCsvWriter(OutputSink& sink, bool continuing);
std::unique_ptr<RowWriter> makeJsonWriter(OutputSink& sink, bool lines, bool continuing);
std::unique_ptr<RowWriter> makeTableWriter(OutputSink& sink, const std::vector<std::string>& files,
                                           bool continuing);
std::unique_ptr<RowWriter> makeHtmlWriter(OutputSink& sink, const std::string& title);

// The UTF-8 of a code page 437 text, escaped for a JSON string.
void appendJsonText(std::string& out, std::string_view cp437);
// A file name, escaped for a JSON string.
void appendJsonFileName(std::string& out, std::string_view name);

}  // namespace history::detail
