// The host's cancellation event, and the one place that sets what every
// signal does.
//
// The engine creates "Local\IMAGEENG_CANCELED_EVENT_<pid>" at start-up; plug-ins
// poll it before each band. A watcher thread signals it (signalling takes
// locks, which a signal handler may not). However the process ends, short of
// SIGKILL or a crash, the event's object goes with it; Start sweeps away
// those of hosts that did not get that far.
//
// Every signal disposition of the host is set here, by role: a single run
// (also a controller before and after its batch), a batch controller while
// its batch runs (between BeginControlling and EndControlling), and a batch
// worker (started with the worker option).
//
//   signal                   single run            controller             worker
//   SIGINT, SIGTERM, SIGHUP  first: marks the run interrupted and signals the event,
//                            so the band in work stops; second: removes the
//                            event's name and ends at once with 128 + its number
//                            (all three roles; the controller then passes one
//                            SIGINT on to each worker)
//   SIGPIPE                  removes the name,     ignored: a closed      ignored: a report to
//                            ends (as for | head)  pipe is a write error  a gone controller fails
//   SIGUSR2                  removes the name,     as a single run        the controller died
//                            ends                                         (parent-death signal):
//                                                                         as a first SIGINT
//   SIGQUIT, SIGALRM,        removes the name, then the default action (all roles)
//   SIGUSR1, SIGXCPU,
//   SIGXFSZ, SIGVTALRM,
//   SIGPROF
//   SIGSEGV and other faults left to the default and the sanitizers (all roles)
//
// A signal found ignored at start (SIGPIPE under some shells) stays ignored
// in a single run. A worker starts with SIGINT, SIGTERM and SIGPIPE at their
// defaults and no signal blocked (WorkerSpawnDefaults), whatever the
// controller had.
#pragma once

#include <csignal>

namespace interrupts {

// What a run stopped by a terminating signal says, wherever it stops.
constexpr char kInterruptedMessage[] = "interrupted";

enum class Role { kSingleRun, kWorker };

// Sweeps orphaned event objects, creates the event, starts the watcher and
// sets the signals of `role`. False with a message when the event or the
// watcher cannot be made; nothing is left behind then.
// Stop runs again at exit(), so a script's os.exit cleans up too.
bool Start(Role role, const char*& failure);
// Stops the watcher, gives the signals back and closes the event. Idempotent.
void Stop();

// The controller's signals while its batch runs.
void BeginControlling();
void EndControlling();
// The signals a worker process starts with at their defaults.
sigset_t WorkerSpawnDefaults();

// Signals the event, as a first Ctrl-C does, without marking the run interrupted.
void RequestCancel();
// True once a terminating signal has arrived.
bool Interrupted();
// The first terminating signal's number, 0 before any.
int InterruptSignal();

}  // namespace interrupts
