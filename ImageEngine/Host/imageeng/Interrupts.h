// The host's cancellation event and Ctrl-C handling.
//
// The engine creates "Local\IMAGEENG_CANCELED_EVENT_<pid>" at start-up; plug-ins
// poll it before each band. The first Ctrl-C marks the run interrupted and has
// a watcher thread signal the event (signalling takes locks, which a signal
// handler may not); the second ends the process at once.
#pragma once

namespace interrupts {

// Creates the event, starts the watcher and takes over SIGINT. False when
// the event cannot be made.
bool Start();
// Stops the watcher and closes the event.
void Stop();
// Signals the event, as a first Ctrl-C does, without marking the run interrupted.
void RequestCancel();
// True once a Ctrl-C has arrived.
bool Interrupted();

}  // namespace interrupts
