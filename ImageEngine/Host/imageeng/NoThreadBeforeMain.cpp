// Under a tight process limit (ulimit -u) the logging library cannot start
// the worker threads of its pool, which it does while the shared libraries
// are initialised, before main. Its std::system_error then ends the process
// through std::terminate, with an abort and a C++ runtime message that names
// no cause a user could act on. This file makes that case the same clear
// failure that main reports when its own watcher thread cannot start:
// "imageeng: cannot start a thread", exit 1.
//
// The handler is installed from the executable's pre-initialisation array,
// which the dynamic loader runs before any shared library's initialisers;
// std::set_terminate only stores a pointer, so it is safe to call that early.
// main puts the runtime's own handler back (ForgetNoThreadBeforeMain), so
// later failures keep their usual behaviour and their cleanup.
//
// Nothing needs cleaning up here: before main no event object or file of the
// run exists yet.

#include "NoThreadBeforeMain.h"

#include <cstdlib>
#include <exception>
#include <system_error>

#include <unistd.h>

namespace {

std::terminate_handler g_runtimeHandler = nullptr;

[[noreturn]] void TerminateBeforeMain()
{
    if (const std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::resource_unavailable_try_again) {
                static const char kMessage[] = "imageeng: cannot start a thread\n";
                (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
                _exit(1);
            }
        } catch (...) {
        }
    }
    if (g_runtimeHandler) {
        g_runtimeHandler();
    }
    std::abort();
}

void InstallBeforeMain(int, char**, char**)
{
    g_runtimeHandler = std::set_terminate(TerminateBeforeMain);
}

}  // namespace

// The loader calls this with main's arguments, before every library's
// constructors.
__attribute__((section(".preinit_array"), used)) void (*const kNoThreadBeforeMain)(int, char**, char**) =
    InstallBeforeMain;

void ForgetNoThreadBeforeMain()
{
    if (std::get_terminate() == TerminateBeforeMain) {
        std::set_terminate(g_runtimeHandler);
    }
}
