// The switch between the plain and the faster loops.
#include "FilterPathChoice.h"

namespace {
bool g_forcePlain = false;
}  // namespace

void ForcePlainFilterPath(bool force) { g_forcePlain = force; }

bool PlainFilterPathForced() { return g_forcePlain; }
