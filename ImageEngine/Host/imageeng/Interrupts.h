// The host's cancellation event and its handling of terminating signals.
//
// The engine creates "Local\IMAGEENG_CANCELED_EVENT_<pid>" at start-up; plug-ins
// poll it before each band. The first Ctrl-C, SIGTERM or SIGHUP marks the run
// interrupted and has a watcher thread signal the event (signalling takes
// locks, which a signal handler may not); the second ends the process at
// once with 128 + its number, after removing the event's name. Other signals
// that end a process by default (SIGPIPE, SIGQUIT, SIGUSR1, ...) still end
// it, after removing the name. However the process ends, short of SIGKILL or
// a crash, the event's object goes with it; Start sweeps away those of hosts
// that did not get that far.
#pragma once

namespace interrupts {

// Sweeps orphaned event objects, creates the event, starts the watcher and
// takes over SIGINT, SIGTERM, SIGHUP and the other fatal signals left at
// their default. False when the event cannot be made.
// Stop runs again at exit(), so a script's os.exit cleans up too.
bool Start();
// Stops the watcher, gives the signals back and closes the event. Idempotent.
void Stop();
// Signals the event, as a first Ctrl-C does, without marking the run interrupted.
void RequestCancel();
// True once a terminating signal has arrived.
bool Interrupted();
// The first terminating signal's number, 0 before any.
int InterruptSignal();

}  // namespace interrupts
