/*
 * Builds temporary file names from a process id and a serial, and reads the id back out of a name,
 * refusing those of another shape.
 */
#include "platform/temporary_names.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// 36^5 holds every process id Linux gives and most that Windows gives.
constexpr std::size_t kPidDigits = 5;

// Fills from the right, padding with zeros: 1000 in five places becomes "000RS". Digits beyond
// `count` are dropped.
void base36(char* out, unsigned long value, std::size_t count) {
    for (std::size_t i = count; i-- > 0; value /= 36) out[i] = kDigits36[value % 36];
}

std::optional<unsigned long> fromBase36(std::string_view text) {
    unsigned long value = 0;
    for (char c : text) {
        const char* at = std::strchr(kDigits36, c);
        // strchr also finds the string's terminator, so a null character must be refused
        // separately.
        if (c == '\0' || at == nullptr) return std::nullopt;
        value = value * 36 + static_cast<unsigned long>(at - kDigits36);
    }
    return value;
}

}  // namespace

std::string temporaryName(unsigned long pid, unsigned serial) {
    std::string name = "RDX00000.T00";
    base36(name.data() + 3, pid, kPidDigits);
    // Only the last two decimal digits are kept, so serial 100 gives the same name as serial 0.
    name[10] = static_cast<char>('0' + serial / 10 % 10);
    name[11] = static_cast<char>('0' + serial % 10);
    return name;
}

std::optional<unsigned long> ownerOf(std::string_view name) {
    if (name.size() != 12 || !name.starts_with("RDX") || name.substr(8, 2) != ".T" ||
        std::isdigit(static_cast<unsigned char>(name[10])) == 0 ||
        std::isdigit(static_cast<unsigned char>(name[11])) == 0) {
        return std::nullopt;
    }
    return fromBase36(name.substr(3, kPidDigits));
}

}  // namespace platform
