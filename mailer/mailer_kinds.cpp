/*
 * Finds rows of the mailer kinds table by type, format name or command-line switch, and builds or
 * recognises the file names of a BBS line. The three lookups share kindWhere, which returns a copy
 * of the first matching row, or nothing.
 */
#include "mailer/mailer_kinds.h"

#include <algorithm>

#include "codecs/timestamps.h"

namespace {

template <typename Matches>
std::optional<MailerKind> kindWhere(Matches&& matches) {
    for (const MailerKind& kind : kMailerKinds) {
        if (matches(kind)) return kind;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MailerKind> mailerKindOf(MailerType type) {
    return kindWhere([type](const MailerKind& kind) { return kind.type == type; });
}

std::optional<MailerKind> mailerKindNamed(std::string_view name) {
    return kindWhere([name](const MailerKind& kind) { return kind.name == name; });
}

std::optional<MailerKind> mailerKindOfSwitch(std::string_view typed) {
    // "ASC:50" finds the ASCII row by its start, while "IM:50" finds none because that row needs
    // the exact text.
    return kindWhere([typed](const MailerKind& kind) {
        return kind.takesMaxEntries ? typed.starts_with(kind.switchName) : typed == kind.switchName;
    });
}

std::string mailerSwitchChoices() {
    std::string choices;
    for (const MailerKind& kind : kMailerKinds) {
        if (!choices.empty()) choices += '|';
        choices += kind.switchName;
    }
    return choices;
}

std::string lineFileName(const LineFileName& naming, int line, bool lineOne) {
    if (lineOne) return std::string(naming.lineOne);
    const std::string number =
        naming.digits > 0 ? STRZERO(line, naming.digits) : std::to_string(line);
    return std::string(naming.prefix) + number + std::string(naming.suffix);
}

bool isLineFileName(const LineFileName& naming, std::string_view name) {
    if (naming.lineOne.empty()) return false;
    if (name == naming.lineOne) return true;
    // At least one character must remain for the number: "INB.HIS" is refused. This also keeps the
    // length computed below from wrapping around.
    if (name.size() <= naming.prefix.size() + naming.suffix.size()) return false;
    if (!name.starts_with(naming.prefix) || !name.ends_with(naming.suffix)) return false;
    const std::string_view number = name.substr(
        naming.prefix.size(), name.size() - naming.prefix.size() - naming.suffix.size());
    if (naming.digits > 0 && number.size() != static_cast<std::size_t>(naming.digits)) {
        return false;
    }
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}
