/*
 * Prepares a node on which a conversion can succeed, runs it, and reads back the history, the info
 * file and the caller. The constructor writes the user base and an empty history; a test adds
 * LASTCALL.DAT before it calls convert.
 */
#pragma once
// The node the conversion tests of every system convert on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/bbs_fixtures.h"
#include "bbsdata/userbase.h"
#include "run/conversion.h"
#include "run/run_settings.h"

namespace conversion_test {

using namespace bbsfix;

inline constexpr std::size_t kMcMailEntryBytes = 202;

inline std::string recordsOf(const std::vector<LastcallCall>& calls) {
    std::string file;
    for (const LastcallCall& call : calls) file += lastcallRecord(call);
    return file;
}

// A node whose user base knows John Doe and whose McMail history exists and is empty.
struct Converter {
    Node node;
    // Members are initialised in order, so this is counted after the node exists and before a test
    // converts; an equal count afterwards means no descriptor was left open.
    std::size_t descriptorsBefore = openDescriptors();

    Converter() {
        node.run().settings.mailerType = MailerType::McMail;
        // John Doe is second in the index and in the data file, so a lookup must find the right
        // position.
        node.put("USERINFO.IDX", indexOf({0x11111111, nameKey("John Doe")}));
        node.put("USERINFO.DAT", userDataFile({{"Someone"}, {"John Doe", 6, 2048}}));
        node.put("MCMAIL1.INH", "");
    }
    bool convert(int line = 1) {
        return CONC2MAILE(node.run(), node.path("LASTCALL.DAT"), node.path("MCMAIL1.INH"), line, "",
                          0);
    }
    std::string history() const { return readBytesOf(node.dir.file("MCMAIL1.INH")); }
    std::string infoFile(std::string_view name = "RELAYDEX.001") const {
        return readBytesOf(node.dir.file(name));
    }
    bool hasInfoFile(std::string_view name = "RELAYDEX.001") const {
        return exists(node.dir.file(name));
    }
    const CallerRecord& caller() { return node.run().caller; }
};

}  // namespace conversion_test
