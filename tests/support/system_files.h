#pragma once
// What the tests need of the system beneath the program's files.

#include <cstddef>
#include <string>

// Files (descriptors, handles) open in this process: a file left open shows here.
std::size_t openDescriptors();

// Puts a name in place that exists as a directory entry but that no open as a
// file succeeds on, even for an administrator: how a file held by another
// line shows here.
void putUnopenable(const std::string& nativePath);

// Lets go of every name under `nativePrefix` that putUnopenable holds, where
// a name must be held, so that it can be written or removed again.
void releaseUnopenable(const std::string& nativePrefix);

// Whether two handles appending to one file at once each land whole: wine
// loses some of one writer's appends beside another's, Windows and POSIX do not.
bool appendsLandWholeBesideAnotherWriter();
