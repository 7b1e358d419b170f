#pragma once

#include <string>

#include "codecs/paths.h"

// Directory of the program file; the root keeps its backslash.
std::string CMDPATH();
