// Write errors on standard output: a report that cannot be written is an
// error the user hears of, once, and the run's status says so. A reader that
// went away (| head) is no error.
#pragma once

namespace stdout_errors {

// After a write or flush of stdout failed with `errnum` (0: not known).
// Says so on stderr, once; EPIPE or a pipe with no reader says nothing.
void Report(int errnum);
// True once a write error other than a closed pipe was reported.
bool Reported();
// Flushes stdout at the end of a run and reports what it lost; true when
// everything written to it arrived (or went to a closed pipe).
bool CheckAtExit();

}  // namespace stdout_errors
