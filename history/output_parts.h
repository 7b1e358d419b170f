#pragma once
// What the three row writers of relaydex-history share; not for other users.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "history/output.h"

namespace history::detail {

void appendIsoTime(std::string& out, const StoredTime& time, char separator = 'T');
// zone:net/node.point, as the mailers show an address.
std::string addressText(const Address& address);
bool isCall(const HistoryEntry& entry);

// The fields of every row, in the order of the CSV columns and JSON keys.
extern const std::array<std::string_view, 21> kColumns;

std::unique_ptr<RowWriter> makeCsvWriter(OutputSink& sink);
std::unique_ptr<RowWriter> makeJsonWriter(OutputSink& sink, bool lines);
std::unique_ptr<RowWriter> makeTableWriter(OutputSink& sink);

}  // namespace history::detail
