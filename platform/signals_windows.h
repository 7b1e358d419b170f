#pragma once
// What the console's control handler shares with the waits of the keyboard
// and of the output on Windows.

namespace platform::windows {

// An event (a HANDLE) set while a control event's abort key waits to be
// taken, so that a wait for input or for a reader ends at once.
void* signalArrivedEvent();

// What the console's control handler does with `event` (a CTRL_..._EVENT),
// on the thread the system calls it on: the abort key goes into the buffer.
// True when the event is taken; after closing the window, logging off or a
// shutdown the process ends once this returns, so the run is given a few
// seconds to end by itself first.
bool answerControlEvent(unsigned long event);

}  // namespace platform::windows
