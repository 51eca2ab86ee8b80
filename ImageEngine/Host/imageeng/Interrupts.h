// The host's cancellation event and Ctrl-C handling.
//
// The engine creates "Local\IMAGEENG_CANCELED_EVENT_<pid>" at start-up; plug-ins
// poll it before each band. SIGINT is taken by a watcher thread (never by a
// signal handler, so everything it calls may lock): the first one signals the
// event and marks the run interrupted, the second ends the process at once.
#pragma once

namespace interrupts {

// Blocks SIGINT in the calling thread (call before any other thread exists),
// creates the event and starts the watcher. False when the event cannot be made.
bool Start();
// Stops the watcher and closes the event.
void Stop();
// Signals the event, as a first Ctrl-C does, without marking the run interrupted.
void RequestCancel();
// True once a Ctrl-C has arrived.
bool Interrupted();

}  // namespace interrupts
