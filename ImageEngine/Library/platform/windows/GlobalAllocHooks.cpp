// The allocator's test hooks on Windows, where GlobalAlloc and GlobalFree are
// kernel32's own. When the test program starts, its import table entries for
// the two are pointed at counting wrappers, so that the module's code linked
// into the program is counted, and made to fail, as with the stand-in's
// allocator on other systems. Only the program's own imports change: the
// system's libraries keep calling kernel32 directly.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineTesting.h"
#include "Win32Platform.h"

namespace {
using GlobalAllocFunction = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using GlobalFreeFunction = HGLOBAL(WINAPI*)(HGLOBAL);

std::atomic<unsigned long> g_failCountdown{0};  // 0: off; 1: the next call fails
std::atomic<unsigned long> g_calls{0};
std::atomic<long> g_liveBlocks{0};
GlobalAllocFunction g_systemGlobalAlloc = nullptr;
GlobalFreeFunction g_systemGlobalFree = nullptr;

bool ShouldFail()
{
    unsigned long expected = g_failCountdown.load();
    while (expected != 0 && !g_failCountdown.compare_exchange_weak(expected, expected - 1)) {
    }
    return expected == 1;
}

HGLOBAL WINAPI CountingGlobalAlloc(UINT flags, SIZE_T bytes)
{
    g_calls.fetch_add(1);
    if (ShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL block = g_systemGlobalAlloc(flags, bytes);
    if (block) {
        g_liveBlocks.fetch_add(1);
    }
    return block;
}

HGLOBAL WINAPI CountingGlobalFree(HGLOBAL memory)
{
    HGLOBAL result = g_systemGlobalFree(memory);
    if (memory && !result) {
        g_liveBlocks.fetch_sub(1);
    }
    return result;
}

// Points every import table slot of kernel32's `name` in the program at
// `replacement`; false when the program does not import it by name.
bool RedirectImport(const char* name, void* replacement)
{
    auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.Size == 0) {
        return false;
    }
    bool redirected = false;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0 ||
            library->OriginalFirstThunk == 0) {
            continue;
        }
        // The lookup table keeps the names; the address table beside it
        // holds what the loader bound them to.
        const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) {
                continue;
            }
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection)) {
                return false;
            }
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            redirected = true;
        }
    }
    return redirected;
}

// Installed before main: a test that counts or fails allocations must see
// every call. Counting nothing would let those tests pass vacuously, so a
// program whose imports cannot be redirected stops here.
struct HookInstaller {
    HookInstaller()
    {
        HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
        g_systemGlobalAlloc =
            reinterpret_cast<GlobalAllocFunction>(reinterpret_cast<void*>(GetProcAddress(kernel32, "GlobalAlloc")));
        g_systemGlobalFree =
            reinterpret_cast<GlobalFreeFunction>(reinterpret_cast<void*>(GetProcAddress(kernel32, "GlobalFree")));
        if (!g_systemGlobalAlloc || !g_systemGlobalFree ||
            !RedirectImport("GlobalAlloc", reinterpret_cast<void*>(&CountingGlobalAlloc)) ||
            !RedirectImport("GlobalFree", reinterpret_cast<void*>(&CountingGlobalFree))) {
            std::fputs("GlobalAlloc test hooks: cannot redirect the program's imports\n", stderr);
            std::abort();
        }
    }
};
const HookInstaller g_hookInstaller;
}  // namespace

namespace EngineTesting {
void FailGlobalAllocAt(unsigned long nthCall) { g_failCountdown.store(nthCall); }
unsigned long GlobalAllocCalls() { return g_calls.load(); }
long LiveGlobalBlocks() { return g_liveBlocks.load(); }
}  // namespace EngineTesting
