#pragma once
// The changes a run makes to the terminal, each noted with its undo. At the
// end they are taken back newest first, each once, also when a signal handler
// (or, on Windows, the console's control thread) puts the terminal back at the
// same moment. Static storage and lock-free atomics only: fit for a handler.

#include <atomic>

namespace platform {

struct TerminalUndos {
    using Undo = void (*)();
    static constexpr int kMaxUndos = 8;
    static_assert(std::atomic<int>::is_always_lock_free);

    Undo list[kMaxUndos] = {};
    std::atomic<int> count{0};

    // The undo goes on the list before its change is made: a signal in
    // between then undoes a change that was not made yet, which is harmless.
    void push(Undo undo) {
        const int n = count.load();
        if (n >= kMaxUndos) return;
        list[n] = undo;
        count.store(n + 1);
    }

    bool any() const { return count.load() > 0; }

    // Runs them all, newest first, keeping them for the end.
    void runKeeping() const {
        for (int n = count.load(); n > 0; --n) list[n - 1]();
    }

    // Takes each off the list and runs it while `held()` says the terminal is
    // still the run's; one that is someone else's now is left alone.
    template <typename Held>
    void takeBack(Held held) {
        int n = count.load();
        while (n > 0) {
            if (count.compare_exchange_weak(n, n - 1)) {
                if (held()) list[n - 1]();
                n = count.load();
            }
        }
    }
};

}  // namespace platform
