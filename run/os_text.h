#pragma once
// The operating system as the "+ Using: " line and the error file name it.

#include <string>

#include "platform/process.h"

struct ProcessState;

// The version word: major version in the low byte, minor in the high byte.
int OSVERSION();
int versionWordOf(const platform::HostVersion& host);
// The name a DOS-style version pair stands for ("DOS V6.22", "OS/2 Warp V3.00").
std::string dosOsName(int osMajor, int osMinor);
// Fills osMajor, osMinor and osName; a host without a DOS version pair is named
// by its own name and release.
void setOsText(ProcessState& process, const platform::HostVersion& host);
