// The switch between the plain and the faster loops.
#include "FilterPathChoice.h"

namespace {
bool g_forcePlain = false;
}  // namespace

void ForcePlainFilterPath(bool force) { g_forcePlain = force; }

bool PlainFilterPathForced()
{
#if defined(KIV_FILTER_PLAIN_ONLY)
    return true;
#else
    return g_forcePlain;
#endif
}
