/*
 * Turns the host's version into the numbers and the name kept in ProcessState, using DOS-style
 * names only for hosts marked as dos.
 */
#include "run/os_text.h"

#include <cstdio>

#include "run/run_settings.h"

namespace {

// At least two digits: a minor version below ten gains a leading zero.
std::string atLeastTwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

// Each part is cut to eight bits: 6.22 gives 22 * 256 + 6 = 5638.
int versionWordOf(const platform::HostVersion& host) {
    return (host.major & 0xFF) | ((host.minor & 0xFF) << 8);
}

int OSVERSION() {
    return versionWordOf(platform::hostVersion());
}

std::string dosOsName(int osMajor, int osMinor) {
    // The major number is ten times the one shown: 20.11 gives "OS/2 V2.11", while 20.30 gives
    // "OS/2 Warp V3.00".
    if (osMajor >= 20) {
        if (osMinor >= 30 && osMinor <= 39) return "OS/2 Warp V3." + atLeastTwoDigits(osMinor - 30);
        if (osMinor >= 41 && osMinor <= 49) return "OS/2 Warp V4." + atLeastTwoDigits(osMinor - 40);
        return "OS/2 V" + std::to_string(osMajor / 10) + "." + atLeastTwoDigits(osMinor);
    }
    if (osMajor == 7 && osMinor == 0) return "Windows 95";
    if (osMajor == 7 && osMinor == 10) return "Windows 95 B";
    return "DOS V" + std::to_string(osMajor) + "." + atLeastTwoDigits(osMinor);
}

void setOsText(ProcessState& process, const platform::HostVersion& host) {
    const int word = versionWordOf(host);
    // Splitting the word again leaves both parts within 0 to 255.
    process.osMinor = word / 256;
    process.osMajor = word - 256 * process.osMinor;
    process.osName = host.dos ? dosOsName(process.osMajor, process.osMinor) : host.name;
}
