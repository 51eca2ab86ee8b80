// A second translation unit that reports progress, to show that every unit
// of a plug-in shares one throttle.
#include "OutputStuff.h"

bool ReportProgressFromOtherUnit(const char* name, int percent, lua_State* L)
{
    return ReportProgress(name, percent, L);
}

const void* ThrottleAddressInOtherUnit() { return &outputstuff_detail::progressThrottle; }
