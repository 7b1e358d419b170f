#pragma once
// The key buffer: keys from the terminal (decoded), from a pipe or file on
// standard input, from signals (the abort key 3), or pushed by tests.

#include <deque>
#include <functional>
#include <optional>

#include "platform/clock.h"

namespace platform {

inline constexpr int kKeyCtrlC = 3;
inline constexpr int kKeyAltC = 302;
inline constexpr int kKeyEscape = 27;
// A lone ESC is told from the start of Alt+C by nothing following it this soon.
inline constexpr double kEscapeWaitSeconds = 0.05;

struct KeyBuffer {
    std::deque<int> keys;
    int inputFd = -1;  // -1: no input can ever come
    bool inputEnded = false;
    bool terminal = false;  // decode escape sequences from `inputFd`
    bool pendingEscape = false;
    double escapeSeconds = 0;
    // Called between the slices of a wait for a key, so that the screen can
    // answer a resize or a resume meanwhile; may be empty.
    std::function<void()> whileWaiting;
};

// Collects what has arrived without waiting.
void pollKeys(KeyBuffer& kb, const Clock& clock);
std::optional<int> lookKey(KeyBuffer& kb, const Clock& clock);
std::optional<int> takeKey(KeyBuffer& kb, const Clock& clock);
// Waits for a key for at most `seconds` (forever when absent); never blocks when
// no key can come. The key is taken.
std::optional<int> waitKey(KeyBuffer& kb, const Clock& clock, std::optional<double> seconds);
void emptyKeys(KeyBuffer& kb, const Clock& clock);
void pushKey(KeyBuffer& kb, int key);

// Terminal input decoding, fed one byte and the monotonic time it was read.
void decodeTerminalByte(KeyBuffer& kb, unsigned char byte, double nowSeconds);
// A pending ESC that nothing followed within kEscapeWaitSeconds becomes the key ESC.
void decodeEscapeTimeout(KeyBuffer& kb, double nowSeconds);

}  // namespace platform
