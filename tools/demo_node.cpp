/*
 * Writes a small made-up node to disk: a call log, a user base with its index, and mailer
 * configurations and lastcaller files. Users and calls come from fixed lists, so they are the same
 * on each run. Small helpers place numbers and counted texts at fixed offsets in zeroed records,
 * and writeFile both stores a file and lists it in the Node. writeDemoNode drives it all;
 * addLastcallerFiles and appendCall can later extend a node it has made.
 */
#include "tools/demo_node.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLastcallSignature{"\x9E\x1A\x02\x03", 4};
constexpr std::string_view kUserbaseSignature{"\x9E\x1A\x04\x01", 4};
constexpr std::size_t kUserbaseHeaderBytes = 10;
constexpr std::size_t kIndexEntryBytes = 8;

// Offsets inside a lastcall record.
constexpr std::size_t kCallName = 4;
// A counted text takes one length byte plus its area: the name at 4 with 35 characters ends where
// the alias begins, 4 + 1 + 35 = 40, and the city's 25 end at 102.
constexpr std::size_t kCallAlias = 40;
constexpr std::size_t kCallCity = 76;
constexpr std::size_t kCallSpeed = 102;
constexpr std::size_t kCallAge = 104;
constexpr std::size_t kCallLine = 105;
constexpr std::size_t kCallLogin = 106;
constexpr std::size_t kCallLogout = 110;
constexpr std::size_t kCallSecurity = 117;
constexpr std::size_t kCallFlags = 139;
static_assert(kCallFlags + 1 == kLastcallRecordBytes);

// Offsets inside a user record.
constexpr std::size_t kUserNumber = 0;
constexpr std::size_t kUserName = 4;
constexpr std::size_t kUserDownloadCount = 358;
constexpr std::size_t kUserDownloadKilobytes = 361;
static_assert(kUserDownloadKilobytes + 4 <= kUserRecordBytes);

// Offsets inside a mailer configuration.
constexpr std::size_t kFirstCrc = 7;
constexpr std::size_t kFirstCrcFrom = 11;
constexpr std::size_t kSystemDir = 9406;
constexpr std::size_t kHeaderBytes = 9976;
constexpr std::size_t kSecondCrc = 14695;
static_assert(kSecondCrc + 4 == kConfigurationBytes);

// Stores the low `width` bytes of the value, lowest first; higher bytes are dropped. The value 336
// in two bytes becomes 0x50 0x01. An offset past the end throws through at(), so a record never
// grows here.
void put(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A length byte and the text in an area of `areaBytes`, the rest left as it is.
void putCounted(std::string& bytes, std::size_t offset, std::string_view text,
                std::size_t areaBytes) {
    // A longer text would run over the next field. Replacing exactly as many bytes as the text has
    // keeps the record's length.
    if (text.size() > areaBytes) throw std::runtime_error("text too long for its field");
    bytes.at(offset) = static_cast<char>(text.size());
    bytes.replace(offset + 1, text.size(), text);
}

void writeFile(Node& node, const fs::path& path, std::string_view bytes, std::string holds) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush show up as an error too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
    node.files.push_back({path.string(), bytes.size(), std::move(holds)});
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives 1 + 15 * 20 = 301 users with different names, in an order that never varies, because a
// user's position doubles as the number in the record and in the index.
std::vector<User> makeUsers() {
    // Position 0 is the sysop's own record; callers are found further on.
    std::vector<User> users{{"Sysop", 0, 0}};
    static constexpr std::array<std::string_view, 20> kFirstNames = {
        "Anna",  "Thomas", "Maria",  "Klaus",  "Sabine",  "J\x81rgen", "Petra",
        "Frank", "Ute",    "Stefan", "Birgit", "Ren\x82", "Claudia",   "Dieter",
        "Heike", "Uwe",    "Monika", "Bernd",  "Andrea",  "G\x94sta"};
    // One name is split into two literals, since the hex escape in it would otherwise take the f
    // and e as further digits.
    static constexpr std::array<std::string_view, 15> kLastNames = {"Schmidt",
                                                                    "Weber",
                                                                    "Fischer",
                                                                    "Wagner",
                                                                    "Becker",
                                                                    "M\x81ller",
                                                                    "Hoffmann",
                                                                    "Sch\x84"
                                                                    "fer",
                                                                    "Koch",
                                                                    "Bauer",
                                                                    "Richter",
                                                                    "Klein",
                                                                    "Wolf",
                                                                    "Neumann",
                                                                    "Schwarz"};
    for (std::string_view last : kLastNames) {
        for (std::string_view first : kFirstNames) {
            const auto position = static_cast<std::uint32_t>(users.size());
            User user;
            user.name = std::string(first) + " " + std::string(last);
            // The remainder keeps the count within the single byte userRecord gives it: position 7
            // gives 259 % 251 = 8.
            user.downloadCount = static_cast<int>((position * 37) % 251);
            user.downloadKilobytes = (position * 7919) % 250000;
            users.push_back(std::move(user));
        }
    }
    return users;
}

std::vector<Call> makeCalls() {
    auto call = [](std::string name, std::string alias, std::string city, int age, int line,
                   std::uint32_t bps, int security, int flags, int loginSeconds, int minutes) {
        Call c;
        c.userName = std::move(name);
        c.alias = std::move(alias);
        c.city = std::move(city);
        c.age = age;
        c.line = line;
        c.bps = bps;
        c.securityLevel = security;
        c.flags = flags;
        c.loginSeconds = loginSeconds;
        c.minutes = minutes;
        return c;
    };
    constexpr int h = 3600;
    constexpr int m = 60;
    return {
        call("Anna Schmidt", "Annie", "Berlin", 29, 1, 14400, 50, 0x01, 7 * h + 58 * m + 10, 14),
        call("Thomas Weber", "TomW", "K\x94ln", 41, 2, 28800, 100, 0x03, 8 * h + 20 * m, 35),
        call("Maria Fischer", "Mary", "M\x81nchen", 52, 1, 2400, 20, 0x00, 9 * h + 40 * m, 9),
        call("Klaus Wagner", "KW", "Frankfurt am Main", 37, 2, 19200, 100, 0x11,
             11 * h + 2 * m + 30, 61),
        call("Sabine Becker", "Bine", "Hannover", 45, 2, 0, 255, 0x80, 14 * h + 15 * m, 5),
        // Over midnight, and a name whose key folds the umlaut.
        call("J\x81rgen M\x81ller", "Jogi", "Hamburg", 34, 1, 33600, 100, 0x05, 23 * h + 50 * m,
             20),
    };
}

std::string systemDirText(const Node& node, const Options& options, std::string_view mailerDir) {
    if (options.drive) {
        return std::string(1, *options.drive) + ":\\" + std::string(mailerDir) + "\\SYSTEM\\";
    }
    std::string text = (fs::path(node.root) / mailerDir / "SYSTEM").string() +
                       static_cast<char>(fs::path::preferred_separator);
    if (text.size() > kSystemDirFieldBytes) {
        throw std::runtime_error("the path " + text +
                                 " does not fit the 71 bytes of a mailer "
                                 "configuration; choose a shorter directory or a drive");
    }
    return text;
}

std::string zeros(std::size_t count) {
    return std::string(count, '\0');
}

// The position is stored as the user's number, matching the position in the index entry; bytes not
// set here stay zero.
std::string userRecord(const User& user, std::size_t position) {
    std::string record = zeros(kUserRecordBytes);
    put(record, kUserNumber, position, 4);
    putCounted(record, kUserName, user.name, 35);
    put(record, kUserDownloadCount, static_cast<std::uint64_t>(user.downloadCount), 1);
    put(record, kUserDownloadKilobytes, user.downloadKilobytes, 4);
    return record;
}

}  // namespace

// Table-driven CRC-32, low bit first, starting from all ones. Unlike zlib's crc32 it skips the
// final inversion, so the result is the complement of zlib's: "123456789" gives 0x340BC6D9.
std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            }
            t[i] = value;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Folds a to z and four accented letters by hand, whatever the locale, so names that differ in the
// case of these share a key. Other bytes count as they are.
std::uint32_t nameKey(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        // Each test looks at this copy of the original byte, so a byte already replaced is not
        // folded again.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 'a' && byte <= 'z') c = static_cast<char>(byte - 'a' + 'A');
        if (byte == 0x82) c = '\x90';
        if (byte == 0x84) c = '\x8E';
        if (byte == 0x81) c = '\x9A';
        if (byte == 0x94) c = '\x99';
    }
    return crc32(folded);
}

// Counts seconds from the start of 1970 on the local calendar, with no time zone applied: 2
// January 1970 at 10 seconds past midnight gives 86410.
std::uint32_t localStamp(int year, int month, int day, int secondsOfDay) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / month / day};
    const auto days = date.time_since_epoch().count();
    // The product is formed in 64 bits, since days times 86400 passes the signed 32-bit range in
    // 2038.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(days) * 86400 + secondsOfDay);
}

const std::vector<User>& demoUsers() {
    static const std::vector<User> users = makeUsers();
    return users;
}

const std::vector<Call>& demoCalls() {
    static const std::vector<Call> calls = makeCalls();
    return calls;
}

// Compares bytes exactly, unlike nameKey, so a name in other case is not found.
std::optional<std::size_t> userPosition(std::string_view name) {
    const std::vector<User>& users = demoUsers();
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (users[i].name == name) return i;
    }
    return std::nullopt;
}

// Later entries overwrite earlier ones, so this goes by list order and not by login time; a line
// without calls gives nullopt.
std::optional<Call> lastCallOf(int line) {
    std::optional<Call> last;
    for (const Call& call : demoCalls()) {
        if (call.line == line) last = call;
    }
    return last;
}

std::string lastcallRecord(const Call& call) {
    std::string record = zeros(kLastcallRecordBytes);
    record.replace(0, kLastcallSignature.size(), kLastcallSignature);
    putCounted(record, kCallName, call.userName, 35);
    putCounted(record, kCallAlias, call.alias, 35);
    putCounted(record, kCallCity, call.city, 25);
    // Speed is kept in hundreds: 33600 becomes 336, which needs the second byte, and 0 stays 0.
    put(record, kCallSpeed, call.bps / 100, 2);
    put(record, kCallAge, static_cast<std::uint64_t>(call.age), 1);
    put(record, kCallLine, static_cast<std::uint64_t>(call.line), 1);
    const std::uint32_t login = localStamp(call.year, call.month, call.day, call.loginSeconds);
    put(record, kCallLogin, login, 4);
    // Adding to a running count of seconds carries over midnight by itself: 23:50 plus 20 minutes
    // is 85800 + 1200 = 87000, ten past midnight on the next day.
    put(record, kCallLogout, login + static_cast<std::uint32_t>(call.minutes) * 60, 4);
    put(record, kCallSecurity, static_cast<std::uint64_t>(call.securityLevel), 2);
    put(record, kCallFlags, static_cast<std::uint64_t>(call.flags), 1);
    return record;
}

std::string mailerConfiguration(std::string_view systemDir, std::string_view headerBytes) {
    if (systemDir.size() > kSystemDirFieldBytes) throw std::runtime_error("system path too long");
    if (headerBytes.size() != 8) throw std::runtime_error("header bytes must be 8");
    std::string bytes(kConfigurationBytes, '\0');
    // The parts the program does not read still differ from byte to byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Since 31 is odd, 256 neighbouring bytes all differ: 7, 38, 69 and so on.
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    }
    // The whole field is cleared first, or remains of the pattern would follow a shorter path.
    std::fill_n(bytes.begin() + kSystemDir, kSystemDirFieldBytes, '\0');
    bytes.replace(kSystemDir, systemDir.size(), systemDir);
    bytes.replace(kHeaderBytes, headerBytes.size(), headerBytes);
    // Both checksums come after all other changes, and in this order: this one covers the bytes
    // from 11 up to the second checksum, 14684 in all.
    put(bytes, kFirstCrc,
        crc32(std::string_view(bytes).substr(kFirstCrcFrom, kSecondCrc - kFirstCrcFrom)), 4);
    // This range includes the first checksum, which therefore must already be in place.
    put(bytes, kSecondCrc, crc32(std::string_view(bytes).substr(0, kSecondCrc)), 4);
    return bytes;
}

Node writeDemoNode(const std::string& directory, const Options& options) {
    Node node;
    fs::create_directories(directory);
    node.root = fs::absolute(directory).lexically_normal().string();
    if (!node.root.empty() &&
        node.root.back() == static_cast<char>(fs::path::preferred_separator)) {
        node.root.pop_back();
    }
    const fs::path root(node.root);
    node.concordDir = (root / "CONCORD").string();
    node.mcmailDir = (root / "MCMAIL").string();
    node.intermailDir = (root / "INTERMAIL").string();
    node.intermailSystemDir = (root / "INTERMAIL" / "SYSTEM").string();
    node.frontdoorDir = (root / "FD").string();
    node.frontdoorSystemDir = (root / "FD" / "SYSTEM").string();
    // Creating the SYSTEM directories creates their parents too, where the configurations go
    // later.
    for (const std::string& dir :
         {node.concordDir, node.mcmailDir, node.intermailSystemDir, node.frontdoorSystemDir}) {
        fs::create_directories(dir);
    }

    std::string lastcall;
    for (const Call& call : demoCalls()) lastcall += lastcallRecord(call);
    writeFile(node, root / "CONCORD" / "LASTCALL.DAT", lastcall,
              std::to_string(demoCalls().size()) + " calls of lines 1 and 2");

    const std::vector<User>& users = demoUsers();
    std::string index;
    std::string data = zeros(kUserbaseHeaderBytes);
    data.replace(0, kUserbaseSignature.size(), kUserbaseSignature);
    put(data, 4, users.size(), 4);
    put(data, 8, kUserRecordBytes, 2);
    // One loop builds both files, so index entry p and record p stay in step: record p starts at
    // 10 + p * kUserRecordBytes, and the entry holds p beside the key.
    for (std::size_t p = 0; p < users.size(); ++p) {
        std::string entry = zeros(kIndexEntryBytes);
        put(entry, 0, nameKey(users[p].name), 4);
        put(entry, 4, p, 4);
        index += entry;
        data += userRecord(users[p], p);
    }
    const std::string userCount = std::to_string(users.size()) + " users";
    writeFile(node, root / "CONCORD" / "USERINFO.IDX", index, userCount + ", name keys");
    writeFile(node, root / "CONCORD" / "USERINFO.DAT", data, userCount + ", records");

    writeFile(node, root / "MCMAIL" / "MCMAIL1.INH", "", "McMail history of line 1, empty");
    writeFile(node, root / "MCMAIL" / "MCMAIL2.INH", "", "McMail history of line 2, empty");

    const std::string imSystem = systemDirText(node, options, "INTERMAIL");
    writeFile(node, root / "INTERMAIL" / "FD.SYS",
              mailerConfiguration(imSystem, kIntermailHeaderBytes),
              "InterMail configuration, system directory " + imSystem);
    const std::string fdSystem = systemDirText(node, options, "FD");
    writeFile(node, root / "FD" / "SETUP.FD", mailerConfiguration(fdSystem, kFrontdoorHeaderBytes),
              "FrontDoor configuration, system directory " + fdSystem);

    writeFile(node, root / "FD" / "SYSTEM" / "LASTCALL.FD", zeros(kLastcallerRecordBytes),
              "FrontDoor lastcaller file, no task given");
    addLastcallerFiles(node, 1);
    addLastcallerFiles(node, 2);
    return node;
}

void addLastcallerFiles(Node& node, int task) {
    // The limit also keeps the number to three digits, without which the padding count below would
    // wrap around. Task 1 gives LASTCALL.IM and LASTC1.FD, task 2 gives LASTCALL.002 and
    // LASTC2.FD.
    if (task < 0 || task > 255) throw std::runtime_error("a task is 0 to 255");
    std::string digits = std::to_string(task);
    digits.insert(0, 3 - digits.size(), '0');
    const std::string imName = task == 1 ? "LASTCALL.IM" : "LASTCALL." + digits;
    writeFile(node, fs::path(node.intermailSystemDir) / imName, zeros(kLastcallerRecordBytes),
              "InterMail lastcaller file of line " + std::to_string(task));
    const std::string fdName = "LASTC" + std::to_string(task) + ".FD";
    writeFile(node, fs::path(node.frontdoorSystemDir) / fdName, zeros(kLastcallerRecordBytes),
              "FrontDoor lastcaller file of task " + std::to_string(task));
}

// Reads the whole file before writeFile truncates it, then writes it back with the record at the
// end. The call log must already exist, and the node's list gains a further entry for the same
// path.
void appendCall(Node& node, const Call& call) {
    const fs::path path = fs::path(node.concordDir) / "LASTCALL.DAT";
    std::string bytes = readFile(path) + lastcallRecord(call);
    writeFile(node, path, bytes, "calls with one appended");
}

}  // namespace demo
