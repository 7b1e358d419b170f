/*
 * Turns the bytes waiting on an input descriptor, and signals, into a queue of key codes that
 * callers look at, take from or wait on. Looking, taking, waiting and emptying go through
 * pollKeys, which puts signal keys in front, reads what is waiting and then settles a held escape.
 * On a terminal an escape byte is held back until the next byte, a timeout or the end of input
 * decides its meaning. Only waitKey sleeps, in short slices between polls.
 */
#include "platform/keyboard.h"

#include <algorithm>

#include "platform/key_input.h"
#include "platform/terminal.h"

namespace platform {

namespace {

// Enough for anything typed; a huge file on standard input is read as it is used.
constexpr std::size_t kMaxBufferedKeys = 4096;
constexpr double kWaitSliceSeconds = 0.02;

double monotonicNow(const Clock& clock) {
    return clock.monotonicSeconds ? clock.monotonicSeconds() : 0.0;
}

bool inputOpen(const KeyBuffer& kb) {
    return kb.inputFd >= 0 && !kb.inputEnded;
}

void endInput(KeyBuffer& kb) {
    kb.inputEnded = true;
}

void readAvailable(KeyBuffer& kb, const Clock& clock) {
    unsigned char bytes[256];
    while (inputOpen(kb) && kb.keys.size() < kMaxBufferedKeys) {
        // With 4000 keys held only 96 bytes are asked for; the rest stay on the descriptor for a
        // later poll.
        const std::size_t room = std::min(sizeof bytes, kMaxBufferedKeys - kb.keys.size());
        const KeyInputRead got = readWaitingInput(kb.inputFd, bytes, room);
        if (got.ended) {
            endInput(kb);
            return;
        }
        if (got.count == 0) return;
        const double now = monotonicNow(clock);
        for (std::size_t i = 0; i < got.count; ++i) {
            if (kb.terminal)
                decodeTerminalByte(kb, bytes[i], now);
            else
                kb.keys.push_back(bytes[i]);
        }
    }
}

}  // namespace

// An escape followed in time by c becomes kKeyAltC; followed by x it gives escape, then x;
// followed by another escape the first is delivered and the second held. An overdue escape is
// settled first, so a late c stays a plain c.
void decodeTerminalByte(KeyBuffer& kb, unsigned char byte, double nowSeconds) {
    decodeEscapeTimeout(kb, nowSeconds);
    if (kb.pendingEscape) {
        kb.pendingEscape = false;
        if (byte == 'c' || byte == 'C') {
            kb.keys.push_back(kKeyAltC);
            return;
        }
        kb.keys.push_back(kKeyEscape);
    }
    if (byte == kKeyEscape) {
        kb.pendingEscape = true;
        kb.escapeSeconds = nowSeconds;
        return;
    }
    kb.keys.push_back(byte);
}

void decodeEscapeTimeout(KeyBuffer& kb, double nowSeconds) {
    if (kb.pendingEscape && nowSeconds - kb.escapeSeconds >= kEscapeWaitSeconds) {
        kb.pendingEscape = false;
        kb.keys.push_back(kKeyEscape);
    }
}

void pollKeys(KeyBuffer& kb, const Clock& clock) {
    // A signal is out of band: its abort key goes first, so that a key typed
    // earlier cannot hide it from the abort check, which looks at the next key only.
    while (takeSignalKey()) kb.keys.push_front(kKeyCtrlC);
    readAvailable(kb, clock);
    if (kb.pendingEscape && !inputOpen(kb)) {
        // Nothing can follow it any more.
        kb.pendingEscape = false;
        kb.keys.push_back(kKeyEscape);
    }
    decodeEscapeTimeout(kb, monotonicNow(clock));
}

std::optional<int> lookKey(KeyBuffer& kb, const Clock& clock) {
    pollKeys(kb, clock);
    if (kb.keys.empty()) return std::nullopt;
    return kb.keys.front();
}

std::optional<int> takeKey(KeyBuffer& kb, const Clock& clock) {
    pollKeys(kb, clock);
    if (kb.keys.empty()) return std::nullopt;
    const int key = kb.keys.front();
    kb.keys.pop_front();
    return key;
}

std::optional<int> waitKey(KeyBuffer& kb, const Clock& clock, std::optional<double> seconds) {
    const double start = monotonicNow(clock);
    for (;;) {
        // Polled before the limit is checked, so a wait of 0 seconds still delivers a key already
        // there.
        if (auto key = takeKey(kb, clock)) return key;
        if (!inputOpen(kb)) return std::nullopt;
        double slice = kWaitSliceSeconds;
        const double now = monotonicNow(clock);
        if (seconds) {
            const double left = start + *seconds - now;
            if (left <= 0) return std::nullopt;
            slice = std::min(slice, left);
        }
        if (kb.pendingEscape) {
            // Wakes when the held escape falls due, so a lone Esc is not kept for the rest of a
            // slice.
            slice = std::min(slice, std::max(kb.escapeSeconds + kEscapeWaitSeconds - now, 0.0));
        }
        if (kb.whileWaiting) kb.whileWaiting();
        waitForInput(kb.inputFd, slice);
    }
}

void emptyKeys(KeyBuffer& kb, const Clock& clock) {
    // Reads first, so that bytes typed but not yet fetched are dropped too, up to the buffer's
    // limit.
    pollKeys(kb, clock);
    kb.keys.clear();
    kb.pendingEscape = false;
}

void pushKey(KeyBuffer& kb, int key) {
    kb.keys.push_back(key);
}

}  // namespace platform
