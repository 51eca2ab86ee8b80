/*
 * Passes a flag read from the environment to a loaded library, provided that library exports the
 * setter.
 */
#include "PlainLoopSwitch.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

bool PlainLoopsRequested()
{
    const char* value = std::getenv("IMAGEENG_FORCE_PLAIN_LOOPS");
    // Unset, empty or exactly 0 means off; any other text, even false, means on.
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void HandOverPlainLoopSwitch(void* library)
{
    using Switch = void (*)(bool);
    const auto force = reinterpret_cast<Switch>(dlsym(library, "ForcePlainFilterPath"));
    if (force != nullptr) {
        force(PlainLoopsRequested());
    }
}
