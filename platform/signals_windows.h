#pragma once
// What the console's control handler shares with the waits of the keyboard
// and of the output on Windows.

namespace platform::windows {

// An event (a HANDLE) set while a control event's abort key waits to be
// taken, so that a wait for input or for a reader ends at once.
void* signalArrivedEvent();

}  // namespace platform::windows
