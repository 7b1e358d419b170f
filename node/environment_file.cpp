/*
 * Reads NAME=value text one character at a time through a state machine modelled on systemd's.
 * parseEnvironmentFile feeds each character to Parser::take, which passes it to the handler for
 * the current state; at the end of a value, push files the pair as an assignment, an ignored name
 * or a line that is not UTF-8. Bad lines do not stop the parse, so the caller has to look at those
 * results itself.
 */
#include "node/environment_file.h"

#include <algorithm>
#include <cstddef>

namespace node {
namespace {

// With CR LF the CR ends the line, and the LF is then skipped as a blank before the next key.
bool isNewline(char c) {
    return c == '\n' || c == '\r';
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || isNewline(c);
}

// The characters a backslash stands before in double quotes, as in the shell.
bool needsEscape(char c) {
    return c == '"' || c == '\\' || c == '`' || c == '$';
}

// PreValue stands both after "=" and after a closing quote, so quoted pieces join: "a" 'b' gives
// ab. Once in Value, a quote is an ordinary character.
enum class State {
    PreKey,
    Key,
    PreValue,
    Value,
    ValueEscape,
    SingleQuoted,
    DoubleQuoted,
    DoubleQuotedEscape,
    Comment,
    CommentEscape,
};

struct Parser {
    EnvironmentFile file;
    State state = State::PreKey;
    // Raised after the line feed has been taken, so push still sees the line on which the value
    // ended.
    int line = 1;
    std::string key;
    std::string value;
    // Where trailing blanks of the key or an unquoted value began.
    std::optional<std::size_t> keyBlanks;
    // Index of the first blank in the current run; any other character clears it. For "a b" and
    // two blanks it ends as 3, and push cuts the value back to "a b".
    std::optional<std::size_t> valueBlanks;

    void startKey(char c) {
        key.assign(1, c);
        keyBlanks.reset();
        state = State::Key;
    }

    // Files the finished pair and empties both buffers. Only an unquoted ending is trimmed, since
    // blanks inside quotes belong to the value. UTF-8 is checked before the name, so a name with
    // broken bytes never gets into the ignored list.
    void push() {
        if (keyBlanks) key.resize(*keyBlanks);
        if (state == State::Value && valueBlanks) value.resize(*valueBlanks);
        if (!isUtf8(key) || !isUtf8(value)) {
            // Only the first such line is kept.
            if (!file.notUtf8Line) file.notUtf8Line = line;
        } else if (!isVariableName(key)) {
            file.ignored.emplace_back(line, key);
        } else {
            auto known = std::find_if(file.assignments.begin(), file.assignments.end(),
                                      [&](const Assignment& a) { return a.name == key; });
            // A repeated name takes the later value but keeps its first place: A=1, B=2, A=3 gives
            // A=3, B=2.
            if (known != file.assignments.end()) {
                known->value = value;
            } else {
                file.assignments.push_back({key, value});
            }
        }
        key.clear();
        value.clear();
    }

    void endLine() { state = State::PreKey; }

    void take(char c);
    void takeKey(char c);
    void takeValue(char c);
    void takeQuoted(char c);
    void takeComment(char c);
};

void Parser::take(char c) {
    switch (state) {
        case State::PreKey:
        case State::Key:
            takeKey(c);
            break;
        case State::PreValue:
        case State::Value:
        case State::ValueEscape:
            takeValue(c);
            break;
        case State::SingleQuoted:
        case State::DoubleQuoted:
        case State::DoubleQuotedEscape:
            takeQuoted(c);
            break;
        case State::Comment:
        case State::CommentEscape:
            takeComment(c);
            break;
    }
}

void Parser::takeKey(char c) {
    if (state == State::PreKey) {
        // These open a comment only as the first character of a line that is not blank; in A=1 # x
        // the value is "1 # x".
        if (c == '#' || c == ';') {
            state = State::Comment;
        } else if (!isWhitespace(c)) {
            startKey(c);
        }
    } else if (isNewline(c)) {
        // A line without "=" assigns nothing.
        key.clear();
        endLine();
    } else if (c == '=') {
        value.clear();
        // push leaves this index set. Without the reset, "A=xyz " would leave 3 behind, and a
        // following B=y would be resized to three characters.
        valueBlanks.reset();
        state = State::PreValue;
    } else {
        if (!isWhitespace(c)) {
            keyBlanks.reset();
        } else if (!keyBlanks) {
            keyBlanks = key.size();
        }
        key += c;
    }
}

void Parser::takeValue(char c) {
    if (state == State::ValueEscape) {
        // An escaped line end joins the next line.
        if (!isNewline(c)) value += c;
        // Also when the escape came first in the value, so a quote after it is taken literally.
        state = State::Value;
    } else if (isNewline(c)) {
        push();
        endLine();
    } else if (c == '\\') {
        // A blank that is escaped, or that stands before a backslash, is part of the value and
        // must not be trimmed.
        valueBlanks.reset();
        state = State::ValueEscape;
    } else if (state == State::PreValue) {
        if (c == '\'') {
            state = State::SingleQuoted;
        } else if (c == '"') {
            state = State::DoubleQuoted;
        } else if (!isWhitespace(c)) {
            value += c;
            state = State::Value;
        }
    } else {
        if (!isWhitespace(c)) {
            valueBlanks.reset();
        } else if (!valueBlanks) {
            valueBlanks = value.size();
        }
        value += c;
    }
}

// Line ends inside quotes are kept, so a value may span lines. A closing quote goes back to
// PreValue, where another quoted piece or plain text may follow.
void Parser::takeQuoted(char c) {
    if (state == State::SingleQuoted) {
        if (c == '\'') {
            state = State::PreValue;
        } else {
            value += c;
        }
    } else if (state == State::DoubleQuoted) {
        if (c == '"') {
            state = State::PreValue;
        } else if (c == '\\') {
            state = State::DoubleQuotedEscape;
        } else {
            value += c;
        }
    } else {
        // \$ gives $, \n written as a backslash and a letter stays as both characters, and a
        // backslash before a line feed vanishes together with it.
        if (needsEscape(c)) {
            value += c;
        } else if (c != '\n') {
            // As in the shell, a backslash before anything else stays.
            value += '\\';
            value += c;
        }
        state = State::DoubleQuoted;
    }
}

void Parser::takeComment(char c) {
    if (state == State::Comment) {
        if (c == '\\') {
            state = State::CommentEscape;
        } else if (isNewline(c)) {
            endLine();
        }
    } else if (isNewline(c)) {
        // A backslash at the end of a comment no longer continues it.
        endLine();
    } else {
        state = State::Comment;
    }
}

}  // namespace

EnvironmentFile parseEnvironmentFile(std::string_view bytes) {
    Parser parser;
    // Like systemd, the file ends at its first NUL.
    bytes = bytes.substr(0, bytes.find('\0'));
    for (const char c : bytes) {
        parser.take(c);
        if (c == '\n') ++parser.line;
    }
    // A last line without a line end still counts, even inside an open quote. A key that never met
    // its "=" is dropped.
    switch (parser.state) {
        case State::PreValue:
        case State::Value:
        case State::ValueEscape:
        case State::SingleQuoted:
        case State::DoubleQuoted:
        case State::DoubleQuotedEscape:
            parser.push();
            break;
        default:
            break;
    }
    return parser.file;
}

// ASCII only, whatever the locale: A1 and _x pass, 1A, A-B and an empty name do not.
bool isVariableName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Decodes each sequence, because well-formed bytes can still spell a forbidden code. E0 80 80
// decodes to 0, below the minimum 0x800 for three bytes; ED A0 80 gives the surrogate 0xD800; F4
// 90 80 80 gives 0x110000, past the last code point. Empty text passes.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned minimum = 0;
        unsigned code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000, code = lead & 0x07u;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800, code = lead & 0x0Fu;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80, code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Null means the name was not assigned, while NAME= yields a pointer to an empty string. The
// pointer leads into `file` and lasts only as long as its assignments stay unchanged.
const std::string* valueOf(const EnvironmentFile& file, std::string_view name) {
    for (const Assignment& a : file.assignments) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

}  // namespace node
