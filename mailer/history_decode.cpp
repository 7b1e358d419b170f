/*
 * Decodes the fixed-size history records of InterMail, FrontDoor and McMail, and the lastcaller
 * record, into one common kind of entry, and says in words what is damaged in a record. InterMail
 * and FrontDoor bytes first become a set of raw fields, from which the entry is built and the
 * damage judged; the other records are read in order through a cursor. A prefix in a text marks a
 * call, and zero numbers without one mark a user-defined entry. What is neither belongs to the
 * mailer and keeps little more than its time and texts.
 */
#include "mailer/history_decode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/byte_cursor.h"
#include "codecs/text_view.h"
#include "codecs/timestamps.h"

namespace history {
namespace {

using history_layout::kCallerArea;
using history_layout::kFdCityArea;
using history_layout::kFdTaskOffset;
using history_layout::kHeaderBytesSize;
using history_layout::kImCityArea;
using history_layout::kMcMailTextArea;
// Both prefixes must stay three letters long: callPrefix compares three bytes and expects the
// separator at index 3.
constexpr std::string_view kRemotePrefix = "OnL";
constexpr std::string_view kLocalPrefix = "Loc";
namespace mcmail = history_layout::mcmail_entry;
namespace im_fd = history_layout::im_fd_entry;
constexpr std::size_t kMcMailClockOffset = mcmail::kClock.offset;
constexpr std::size_t kMcMailDateOffset = mcmail::kDate.offset;
// The years of the 32-bit time stamps every writer starts from.
constexpr int kFirstYear = 1970;
// An unsigned 32-bit count of seconds from the start of 1970 runs out in February 2106.
constexpr int kLastYear = 2106;

// The reads follow the stored order and must not be rearranged. A read beyond the end is not
// noticed here; the caller asks the cursor afterwards.
StoredTime dateTimeRecord(ByteCursor& in) {
    StoredTime time;
    time.year = static_cast<int>(in.u16());
    time.month = static_cast<int>(in.u16());
    time.day = static_cast<int>(in.u16());
    time.hour = static_cast<int>(in.u16());
    time.minute = static_cast<int>(in.u16());
    time.second = static_cast<int>(in.u16());
    return time;
}

// Callers check the length of the text first, as substr throws when the offset lies beyond the
// end. Text that is no number counts as 0, which timeDamage later refuses for a day.
int twoDigits(std::string_view text, std::size_t at) {
    const auto value = text::digitsValue(text.substr(at, 2));
    return value ? static_cast<int>(*value) : 0;
}

// McMail's "05 Mar 1996" and "14:07"; a field that is not of that form gives zeros.
StoredTime mcMailTime(std::string_view date, std::string_view clock) {
    StoredTime time;
    // The length test covers the fixed offsets 0, 3 and 7 used inside. For "05 Mar 1996" they give
    // the day 5, the month name "Mar" and the year 1996; the name stands at index 2 of the month
    // names, so the month becomes 3.
    if (date.size() == 11) {
        time.day = twoDigits(date, 0);
        for (std::size_t m = 0; m < monthNames.size(); ++m) {
            if (date.substr(3, 3) == monthNames[m]) time.month = static_cast<int>(m) + 1;
        }
        time.year = static_cast<int>(text::digitsValue(date.substr(7, 4)).value_or(0));
    }
    if (clock.size() == 5 && clock[2] == ':') {
        time.hour = twoDigits(clock, 0);
        time.minute = twoDigits(clock, 3);
    }
    return time;
}

// McMail fits a text to its area and counts it without its outer blanks: the
// trimmed area is the text. An area the writer did not fill so (a mailer's own
// entry) gives its counted bytes.
std::string_view mcMailText(ByteCursor& in) {
    // The whole area is taken from the cursor whatever the count says, so that the next read
    // starts at the next field.
    const std::uint32_t length = in.u8();
    const std::string_view area = in.bytes(kMcMailTextArea);
    const std::string_view trimmed = blanksTrimmed(area);
    // Trimming comes before the count is applied because a text may start with blanks the count
    // leaves out. An area starting " Bonn" with a count of 4 gives "Bonn"; cutting it at 4 bytes
    // first would lose the last letter.
    if (trimmed.size() == length) return trimmed;
    // A count larger than the area is held to the area.
    return blanksTrimmed(area.substr(0, length < area.size() ? length : area.size()));
}

bool allZero(std::initializer_list<std::uint32_t> values) {
    for (std::uint32_t value : values) {
        if (value != 0) return false;
    }
    return true;
}

// "OnL:..." or "Loc:..." (IM/FD) and "OnL@..." or "Loc@..." (McMail): the
// kind of a call and the text behind the prefix.
std::optional<EntryKind> callPrefix(std::string_view text, char separator) {
    // The length test must come before the comparisons, which read three bytes without looking at
    // the size. The result is the kind alone; fillCall and decodeMcMailEntry cut off the four
    // prefix characters themselves, relying on this test.
    if (text.size() < 4 || text[3] != separator) return std::nullopt;
    if (std::memcmp(text.data(), kRemotePrefix.data(), 3) == 0) return EntryKind::BbsCall;
    if (std::memcmp(text.data(), kLocalPrefix.data(), 3) == 0) return EntryKind::LocalLogin;
    return std::nullopt;
}

// blanksTrimmed by hand: run for every text of millions of entries.
std::string_view trimmed(std::string_view text) {
    // The front moves first and stops at the end, so a text of blanks becomes empty and the second
    // loop finds nothing left to take.
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && *first == ' ') ++first;
    while (last > first && last[-1] == ' ') --last;
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

// "City (D-R-----)", or "(D-R-----)" for an empty city; a city text cut short
// keeps its whole self and has no flags.
void splitCityAndFlags(std::string_view text, HistoryEntry& entry) {
    constexpr std::size_t kFlagsPart = 10;  // "(" eight letters ")"
    // The whole text is stored first, so that every early return below leaves it as the city with
    // no flags split off.
    entry.city = text;
    if (text.size() < kFlagsPart || text.back() != ')') return;
    const std::string_view part = text.substr(text.size() - kFlagsPart);
    if (part.front() != '(' || !text::isFlagLetters(part.substr(1, 8))) return;
    // "Bonn (D-R-----)" has 15 characters: the last 10 are the flags part, and "Bonn " remains,
    // which loses its one separating blank. Without that blank the brackets count as part of the
    // city and the text stays whole.
    std::string_view city = text.substr(0, text.size() - kFlagsPart);
    if (!city.empty()) {
        if (city.back() != ' ') return;
        city.remove_suffix(1);
    }
    entry.flags = part.substr(1, 8);
    entry.city = city;
}

// The name and the age in brackets of a caller text ("Name (34)"); a text
// cut short keeps its whole self as the name and has no age.
void splitNameAndAge(std::string_view text, HistoryEntry& entry) {
    // As with the city, the whole text stands as the name until a number in closing brackets has
    // been found.
    entry.name = text;
    entry.age.reset();
    if (text.empty() || text.back() != ')') return;
    // The last bracket: a name may hold " (" itself. An empty name leaves "(34)".
    std::size_t open = text.rfind(" (");
    // Without a match this sum wraps round, as unsigned arithmetic allows, and the branch below
    // sets both positions anew.
    std::size_t digits = open + 2;
    if (open == std::string_view::npos) {
        if (text.front() != '(') return;
        open = 0;
        digits = 1;
    }
    if (digits >= text.size()) return;
    // In "Ann (34)" the bracket is found at 3 and the digits start at 5, so 8 - 5 - 1 = 2
    // characters are read as the age 34 and the name is cut to "Ann". A remark such as "Ann
    // (home)" is no number and stays in the name.
    const auto age = text::digitsValue(text.substr(digits, text.size() - digits - 1));
    if (!age) return;
    entry.name = text.substr(0, open);
    entry.age = static_cast<int>(*age);
}

// The four words an InterMail or FrontDoor record opens its numbers with:
// a call's security, bps, minutes and kilobytes, or the mailer's own address.
struct CallWords {
    std::uint32_t security = 0;
    std::uint32_t bps = 0;
    std::uint32_t minutes = 0;
    std::uint32_t kilobytes = 0;
};

// The names of the words mean nothing in this case; they are handed over in their stored order.
Address addressOf(const CallWords& words) {
    return Address{words.security, words.bps, words.minutes, words.kilobytes};
}

// Name, age, city and flags of a call ("OnL:"/"Loc:" texts), or the two
// texts of a user-defined entry as they stand, with the call's numbers.
void fillCall(HistoryEntry& entry, std::string_view caller, std::string_view city,
              std::optional<EntryKind> call, const CallWords& words) {
    // A kind is passed only when callPrefix found it in this same caller text, so at least four
    // characters are there to cut off.
    if (call) {
        entry.kind = *call;
        splitNameAndAge(caller.substr(4), entry);
        splitCityAndFlags(city, entry);
    } else {
        entry.kind = EntryKind::UserDefined;
        entry.name = caller;
        entry.city = city;
    }
    // For a user-defined entry the callers have already found these four words to be 0, so its
    // numbers are present as 0 and not absent.
    entry.securityLevel = words.security;
    entry.bps = words.bps;
    entry.minutesOnline = words.minutes;
    entry.downloadKilobytes = words.kilobytes;
}

// The fields of an InterMail or FrontDoor entry as stored.
struct ImFdFields {
    StoredTime login;
    CallWords words;
    // The two lengths are kept as stored, even beyond their areas, so that damageOf can still see
    // and report them.
    std::uint32_t callerLength = 0;
    std::uint32_t cityLength = 0;
    std::string_view caller;      // trimmed
    std::string_view city;        // trimmed
    std::string_view callerRest;  // the areas behind the two texts
    std::string_view cityRest;
    // InterMail records leave the task and the seconds at 0.
    std::uint32_t task = 0;
    std::uint32_t seconds = 0;
    std::uint32_t reserved = 0;  // the four zero bytes
    std::uint32_t downloadBytes = 0;
    std::uint32_t downloadCount = 0;
};

// An empty text counts as blank, which a text that fills its area to the last byte needs.
bool onlyBlanks(std::string_view text) {
    for (char c : text) {
        if (c != ' ') return false;
    }
    return true;
}

// Read straight from the bytes: a history of millions of entries is ordered
// by these fields before it is listed.
std::optional<ImFdFields> imFdFields(std::string_view bytes, ImFdMailer mailer) {
    // The exact size is what allows the fixed offsets below to be read without further tests.
    if (bytes.size() != kImFdEntrySize) return std::nullopt;
    // Unsigned bytes keep values from 128 up from turning negative when they are widened. Words
    // are stored low byte first: the bytes CC 07 make 0x07CC, the year 1996.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto word = [&](std::size_t at) {
        return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
    };
    // The text views set below point into the given bytes, so these fields may be used only while
    // the caller keeps those bytes.
    ImFdFields fields;
    // The login's date and time record: six words, year first.
    constexpr std::size_t kLogin = im_fd::kLogin.offset;
    fields.login =
        StoredTime{static_cast<int>(word(kLogin)),     static_cast<int>(word(kLogin + 2)),
                   static_cast<int>(word(kLogin + 4)), static_cast<int>(word(kLogin + 6)),
                   static_cast<int>(word(kLogin + 8)), static_cast<int>(word(kLogin + 10))};
    fields.words = CallWords{word(im_fd::kSecurity.offset), word(im_fd::kBps.offset),
                             word(im_fd::kMinutes.offset), word(im_fd::kDownloadKilobytes.offset)};
    auto text = [&](std::size_t at, std::size_t area, std::uint32_t& length,
                    std::string_view& rest) {
        length = b[at];
        const std::string_view field = bytes.substr(at + 1, area);
        // A length beyond the area is held to it here, as substr would throw otherwise; the stored
        // length goes out unchanged.
        const std::size_t counted = std::min<std::size_t>(length, area);
        rest = field.substr(counted);
        return trimmed(field.substr(0, counted));
    };
    constexpr std::size_t kCity = history_layout::kImFdCityOffset;
    fields.caller = text(history_layout::kImFdCallerOffset, kCallerArea, fields.callerLength,
                         fields.callerRest);
    // The city starts at the same place for both mailers but has its own area size for each, and
    // just FrontDoor's records are read for a task and seconds.
    if (mailer == ImFdMailer::InterMail) {
        fields.city = text(kCity, kImCityArea, fields.cityLength, fields.cityRest);
    } else {
        fields.city = text(kCity, kFdCityArea, fields.cityLength, fields.cityRest);
        fields.task = b[kFdTaskOffset];
        fields.seconds = word(im_fd::kFdSeconds.offset);
    }
    fields.reserved = word(im_fd::kUnused.offset) | word(im_fd::kUnused.offset + 2) << 16;
    // Two words make one 32-bit number, the low word first: 0 followed by 1 is 65536.
    fields.downloadBytes =
        word(im_fd::kDownloadBytes.offset) | word(im_fd::kDownloadBytes.offset + 2) << 16;
    fields.downloadCount = word(im_fd::kDownloadCount.offset);
    return fields;
}

// What the writer's user-defined mode makes: no call prefix, every number 0,
// the texts blank-filled. A mailer's session with empty counts is not that.
bool isUserDefined(const ImFdFields& fields) {
    // InterMail's seconds are 0 by default, so one test serves both mailers. The areas behind the
    // texts count too: zero bytes there are not blanks, and such a record stays the mailer's own
    // even when its numbers are all 0.
    const CallWords& w = fields.words;
    return allZero({w.security, w.bps, w.minutes, w.kilobytes, fields.seconds, fields.reserved,
                    fields.downloadBytes, fields.downloadCount}) &&
           onlyBlanks(fields.callerRest) && onlyBlanks(fields.cityRest) &&
           !callPrefix(fields.caller, ':');
}

// FrontDoor keeps the seconds online in a word: a call of more than 65535
// seconds is rebuilt from its minutes. Absent when the two cannot be one call.
std::optional<std::uint32_t> secondsOnline(const ImFdFields& fields) {
    // The subtraction is meant to wrap. A call of 66030 seconds is stored as 494 with 1100
    // minutes: 494 - 66000, kept to 16 bits, is 30, and 66000 + 30 gives the call back. With 2
    // minutes and 200 seconds the difference is 80, more than a minute can hold, so the two do not
    // belong together.
    const std::uint32_t least = fields.words.minutes * 60;
    const std::uint32_t above = (fields.seconds - least) & 0xFFFFu;
    if (above > 59) return std::nullopt;
    return least + above;
}

// Among the years timeDamage accepts, 2100 is the one the century rule takes out; 2000 stays a
// leap year.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it is used as an index without a test; timeDamage checks it
// before calling.
int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

HistoryEntry imFdEntryOf(const ImFdFields& fields, ImFdMailer mailer) {
    HistoryEntry entry;
    entry.login = fields.login;
    entry.text1 = fields.caller;
    entry.text2 = fields.city;
    // Task 0 leaves the line number absent.
    if (mailer == ImFdMailer::FrontDoor && fields.task != 0) entry.line = fields.task;
    const std::optional<EntryKind> call = callPrefix(fields.caller, ':');
    // An entry that is neither a call nor user-defined is handed back early with its four words as
    // an address, so that they are not taken for security, speed and time.
    if (!call && !isUserDefined(fields)) {
        entry.address = addressOf(fields.words);
        return entry;
    }
    // This has to run before the kilobytes are set below, because it fills them from the 16-bit
    // word. A download of 70000 kilobytes stands in that word as 4464, and the value worked out
    // from the bytes must be the one that remains.
    fillCall(entry, fields.caller, fields.city, call, fields.words);
    if (mailer == ImFdMailer::FrontDoor) entry.secondsOnline = secondsOnline(fields);
    entry.downloadBytes = fields.downloadBytes;
    // The kilobyte word keeps only the low 16 bits; the bytes keep them all.
    entry.downloadKilobytes = fields.downloadBytes / 1024;
    entry.downloadCount = fields.downloadCount;
    return entry;
}

// An empty result means nothing was found. The login time is judged for every entry, the mailer's
// own included; lengths and seconds only for calls and user-defined entries.
std::string damageOf(const ImFdFields& fields, ImFdMailer mailer) {
    std::string damage = timeDamage(fields.login);
    if (!damage.empty()) return damage;
    const bool call = callPrefix(fields.caller, ':').has_value();
    // Only a call or a user-defined entry is the converter's; the mailer's own
    // entries keep what the mailer puts there.
    if (!call && !isUserDefined(fields)) return {};
    const std::size_t cityArea = mailer == ImFdMailer::InterMail ? kImCityArea : kFdCityArea;
    if (fields.callerLength > kCallerArea || fields.cityLength > cityArea) {
        return "text length " + std::to_string(std::max(fields.callerLength, fields.cityLength)) +
               " beyond its area";
    }
    // This is the same test that leaves the seconds absent in imFdEntryOf, so a FrontDoor entry
    // that passes here has them.
    if (mailer == ImFdMailer::FrontDoor && !secondsOnline(fields)) {
        return std::to_string(fields.seconds) + " seconds do not fit " +
               std::to_string(fields.words.minutes) + " minutes online";
    }
    return {};
}

}  // namespace

std::optional<HistoryEntry> decodeMcMailEntry(std::string_view bytes) {
    if (bytes.size() != kMcMailEntrySize) return std::nullopt;
    ByteCursor in(bytes);
    // The reads from here to the date follow the record's layout and each starts where the last
    // one ended, so a field left out would shift all that follow. Whether they stayed inside the
    // record is asked once, after the last of them.
    const std::uint32_t lead = in.u16();
    const std::uint32_t bps = in.u32();
    const std::uint32_t downloadCount = in.u32();
    const std::uint32_t downloadBytes = in.u32();
    const std::string_view flags = mcMailText(in);
    const std::string_view connection = mcMailText(in);
    const std::string_view city = mcMailText(in);
    const std::string_view caller = mcMailText(in);
    const std::string_view clock = in.counted(5);
    const std::uint32_t minutes = in.u16();
    const std::uint32_t reserved = in.u32();
    const std::string_view date = in.counted(11);
    if (in.failed()) return std::nullopt;

    HistoryEntry entry;
    entry.login = mcMailTime(date, clock);
    entry.text1 = caller;
    entry.text2 = city;
    const std::optional<EntryKind> call = callPrefix(connection, '@');
    // "OnL@50" gives 50. A prefix with no number behind it gives no security, and the entry is
    // then left as the mailer's own.
    const auto security = call ? text::digitsValue(connection.substr(4)) : std::nullopt;
    // An empty connection has no prefix, so an entry cannot be a call and user-defined at once.
    // The lead and reserved numbers are read for this test and go no further.
    const bool userDefined = connection.empty() && flags == "--------" &&
                             allZero({lead, bps, downloadCount, downloadBytes, minutes, reserved});
    if (!security && !userDefined) return entry;
    // The kind can be dereferenced here: past the return above, an entry that is not user-defined
    // has a security, which is read only behind a prefix.
    entry.kind = userDefined ? EntryKind::UserDefined : *call;
    if (userDefined) {
        // The text of a user-defined entry is not split, so brackets with a number at its end stay
        // in the name.
        entry.name = caller;
    } else {
        splitNameAndAge(caller, entry);
        entry.securityLevel = *security;
    }
    entry.city = city;
    entry.flags = flags;
    entry.bps = bps;
    entry.minutesOnline = minutes;
    entry.downloadCount = downloadCount;
    entry.downloadBytes = downloadBytes;
    entry.downloadKilobytes = downloadBytes / 1024;
    return entry;
}

// Refuses a wrong size and nothing else: a record with an impossible date or length is still
// decoded as far as it goes. decodeSoundImFdEntry is the strict form.
std::optional<HistoryEntry> decodeImFdEntry(std::string_view bytes, ImFdMailer mailer) {
    const std::optional<ImFdFields> fields = imFdFields(bytes, mailer);
    if (!fields) return std::nullopt;
    return imFdEntryOf(*fields, mailer);
}

std::optional<HistoryEntry> decodeSoundImFdEntry(std::string_view bytes, ImFdMailer mailer,
                                                 std::string& damage) {
    const std::optional<ImFdFields> fields = imFdFields(bytes, mailer);
    // Missing fields put a text into the damage, so the return below them protects the dereference
    // at the end. On success the damage is left empty.
    damage = fields ? damageOf(*fields, mailer) : "entry cut short";
    if (!damage.empty()) return std::nullopt;
    return imFdEntryOf(*fields, mailer);
}

// Needs the bytes up to the end of the login and no more, so a record cut short behind it still
// gives its time; a shorter one gives an empty time.
StoredTime imFdLoginTime(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto word = [&](std::size_t at) {
        return static_cast<int>(b[im_fd::kLogin.offset + at] | b[im_fd::kLogin.offset + at + 1]
                                                                   << 8);
    };
    // The reader above touches no byte until it is called, so this test still comes before the
    // first read.
    if (bytes.size() < im_fd::kLogin.offset + im_fd::kLogin.width) return {};
    return StoredTime{word(0), word(2), word(4), word(6), word(8), word(10)};
}

StoredTime mcMailLoginTime(std::string_view bytes) {
    if (bytes.size() != kMcMailEntrySize) return {};
    // Seeks straight to the two fields, without going through the four texts before them.
    const std::string_view clock = ByteCursor(bytes).seek(kMcMailClockOffset).counted(5);
    const std::string_view date = ByteCursor(bytes).seek(kMcMailDateOffset).counted(11);
    return mcMailTime(date, clock);
}

// The order of the tests matters: the month is known to be in range before daysInMonth uses it as
// an index. 29 February 2100 is refused, as is a McMail year that was no number and came in as 0.
std::string timeDamage(const StoredTime& time) {
    const bool dated = time.year >= kFirstYear && time.year <= kLastYear && time.month >= 1 &&
                       time.month <= 12 && time.day >= 1 &&
                       time.day <= daysInMonth(time.year, time.month);
    // Absent seconds count as 0, since McMail's clock holds hours and minutes only.
    const bool clock = time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 &&
                       time.second.value_or(0) >= 0 && time.second.value_or(0) <= 59;
    if (dated && clock) return {};
    std::string text = "login time " + std::to_string(time.year) + "-" +
                       std::to_string(time.month) + "-" + std::to_string(time.day) + " " +
                       std::to_string(time.hour) + ":" + std::to_string(time.minute);
    if (time.second) text += ":" + std::to_string(*time.second);
    return text + " is no time a writer stores";
}

// A shortcut in front of damageOf that must agree with it: a call is passed here only if damageOf
// would find nothing either, so a rule added there has to be added here too.
std::string imFdDamage(std::string_view bytes, ImFdMailer mailer) {
    if (bytes.size() != kImFdEntrySize) return "entry cut short";
    // The common case without trimming the texts: a sound call.
    std::string damage = timeDamage(imFdLoginTime(bytes));
    if (!damage.empty()) return damage;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    constexpr std::size_t kCaller = history_layout::kImFdCallerOffset;
    const std::size_t counted = std::min<std::size_t>(b[kCaller], kCallerArea);
    // Leading blanks are enough to remove, because the prefix is looked for at the front and
    // blanks at the end cannot change the answer.
    std::string_view caller(bytes.data() + kCaller + 1, counted);
    while (!caller.empty() && caller.front() == ' ') caller.remove_prefix(1);
    const bool call = callPrefix(caller, ':').has_value();
    const std::size_t cityArea = mailer == ImFdMailer::InterMail ? kImCityArea : kFdCityArea;
    const std::uint32_t cityLength = b[history_layout::kImFdCityOffset];
    constexpr std::size_t kMinutes = im_fd::kMinutes.offset;
    constexpr std::size_t kSeconds = im_fd::kFdSeconds.offset;
    const std::uint32_t minutes = b[kMinutes] | b[kMinutes + 1] << 8;
    const std::uint32_t seconds = b[kSeconds] | b[kSeconds + 1] << 8;
    // The last part is the test of secondsOnline written out. For InterMail the mailer test
    // settles it first, and the bytes read as seconds are not considered.
    if (call && b[kCaller] <= kCallerArea && cityLength <= cityArea &&
        (mailer == ImFdMailer::InterMail || ((seconds - minutes * 60) & 0xFFFFu) <= 59)) {
        return {};
    }
    // User-defined entries, the mailer's own entries and calls that failed the test above take the
    // full way, which also words the damage.
    const std::optional<ImFdFields> fields = imFdFields(bytes, mailer);
    return fields ? damageOf(*fields, mailer) : "entry cut short";
}

std::string mcMailDamage(std::string_view bytes) {
    if (bytes.size() != kMcMailEntrySize) return "entry cut short";
    std::string damage = timeDamage(mcMailLoginTime(bytes));
    if (!damage.empty()) return damage;
    ByteCursor in(bytes);
    // The numbers before the texts take 2 + 4 + 4 + 4 = 14 bytes.
    in.skip(14);
    // Kept in stored order: flags, connection, city, caller.
    std::uint32_t lengths[4] = {};
    std::size_t trimmed[4] = {};
    for (int i = 0; i < 4; ++i) {
        lengths[i] = in.u8();
        trimmed[i] = blanksTrimmed(in.bytes(kMcMailTextArea)).size();
    }
    const std::string_view connection =
        mcMailText(ByteCursor(bytes).seek(mcmail::kConnection.offset));
    // Entries that are no call may fill their areas in another way, so their counts are not
    // judged.
    if (!callPrefix(connection, '@')) return {};
    for (int i = 0; i < 4; ++i) {
        // The two must be equal, so a count that is too small is damage as well: 4 over an area
        // holding "Bonn am Rhein" is reported against 13.
        if (lengths[i] != trimmed[i]) {
            return "text length " + std::to_string(lengths[i]) + " where its area holds " +
                   std::to_string(trimmed[i]);
        }
    }
    return {};
}

std::optional<ImFdHeader> decodeImFdHeader(std::string_view bytes, ImFdMailer mailer) {
    if (bytes.size() != kImFdHeaderSize) return std::nullopt;
    ByteCursor in(bytes);
    ImFdHeader header;
    header.created = dateTimeRecord(in);
    header.headerBytes = in.bytes(kHeaderBytesSize);
    if (mailer == ImFdMailer::FrontDoor) {
        // The unused bytes lie between the header bytes and the task and must be passed over to
        // reach it. For InterMail the task is left as it was.
        in.skip(history_layout::im_fd_header::kFdUnused.width);
        header.task = static_cast<int>(in.u8());
    }
    if (in.failed()) return std::nullopt;
    return header;
}

std::optional<HistoryEntry> decodeLastcallerRecord(std::string_view bytes) {
    // Unlike the history decoders this accepts longer input and reads the first record of it.
    if (bytes.size() < kLastcallerRecordSize) return std::nullopt;
    ByteCursor in(bytes.substr(0, kLastcallerRecordSize));
    const std::string_view caller = blanksTrimmed(in.counted(kCallerArea));
    const std::string_view city = blanksTrimmed(in.counted(kImCityArea));
    // The braces matter: they guarantee that the four reads run from left to right, which the
    // arguments of an ordinary function call would not.
    const CallWords words{in.u16(), in.u16(), in.u16(), in.u16()};
    const std::uint32_t login = in.u32();
    if (in.failed()) return std::nullopt;

    HistoryEntry entry;
    entry.login = storedTimeOf(login);
    entry.text1 = caller;
    entry.text2 = city;
    const std::optional<EntryKind> call = callPrefix(caller, ':');
    // The four words alone decide here, without a look at the bytes behind the texts as
    // isUserDefined takes.
    if (!call && !allZero({words.security, words.bps, words.minutes, words.kilobytes})) {
        entry.address = addressOf(words);
        return entry;
    }
    // The kilobytes stay as the 16-bit word gives them, as no byte count is read from this record
    // to work them out from.
    fillCall(entry, caller, city, call, words);
    return entry;
}

}  // namespace history
