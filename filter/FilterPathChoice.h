// Which implementation of the hot loops Apply uses. The plain loops are the
// reference; the faster ones give the same bytes. Tests and benchmarks force
// the plain path to compare the two; building with KIV_FILTER_PLAIN_ONLY
// leaves the faster loops out altogether.
#pragma once

// true: every later Apply uses the plain loops. Not synchronised: set it
// before filters run, never while one does.
void ForcePlainFilterPath(bool force);
bool PlainFilterPathForced();
