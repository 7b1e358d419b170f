/*
 * Puts the program's name before a message and hands the finished line to passOn in a single call.
 */
#include "node/host.h"

#include <string>

namespace node {
namespace {

void writeLine(int fd, std::string_view text) {
    std::string line(kMe);
    line += ": ";
    line += text;
    line += '\n';
    passOn(line, fd);
}

}  // namespace

void say(std::string_view text) {
    writeLine(1, text);
}

void complain(std::string_view text) {
    writeLine(2, text);
}

}  // namespace node
