// The subset of the Win32 API that the engine and its plug-ins call, provided
// by the engine library on POSIX systems with the same names and meanings.
//
// Events are named, process-shared objects: a plug-in opens the engine's
// event by name, and a different process can open and signal it too.
#pragma once

#if defined(_WIN32)

// On Windows these are the system's own: the engine and its plug-ins call
// kernel32 directly, and this header declares nothing of its own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <process.h>

#else

#include <cstddef>
#include <cstdint>

#include "EngineExport.h"

typedef void* HANDLE;
typedef void* HGLOBAL;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef int BOOL;
typedef const char* LPCSTR;
typedef std::size_t SIZE_T;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000u;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
constexpr DWORD EVENT_QUERY_STATE = 0x0001u;
constexpr DWORD EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr UINT GMEM_FIXED = 0x0000u;
constexpr UINT GMEM_ZEROINIT = 0x0040u;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Events. CreateEventA opens the event when one of that name exists already.
// The process that created a named event removes the name when it closes its
// handle. Unnamed events (name null) are local to the process.
IMAGEENGINE_API HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
// Null when no event of that name exists.
IMAGEENGINE_API HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
IMAGEENGINE_API BOOL SetEvent(HANDLE event);
IMAGEENGINE_API BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time-out passed first,
// WAIT_FAILED for a handle that is not an event. An auto-reset event is
// reset by the wait that sees it.
IMAGEENGINE_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
IMAGEENGINE_API BOOL CloseHandle(HANDLE handle);

IMAGEENGINE_API void Sleep(DWORD milliseconds);

// Fixed memory blocks; GPTR (GMEM_ZEROINIT) returns zeroed storage.
// GlobalFree returns null on success.
IMAGEENGINE_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
IMAGEENGINE_API HGLOBAL GlobalFree(HGLOBAL memory);

IMAGEENGINE_API int _getpid();

#endif
