/*
 * Cuts the program file's path down to its directory.
 */
#include "run/paths.h"

#include "platform/process.h"

std::string CMDPATH() {
    return programDirOf(platform::programFilePath());
}
