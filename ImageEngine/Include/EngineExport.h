// Export macro of the engine library (libimageengine), which plug-ins link
// against for the bitmap class, the platform calls, the logger and the Lua lock.
#pragma once

#if defined(_WIN32)
#if defined(IMAGEENGINE_BUILD)
#define IMAGEENGINE_API __declspec(dllexport)
#else
#define IMAGEENGINE_API __declspec(dllimport)
#endif
#else
#define IMAGEENGINE_API __attribute__((visibility("default")))
#endif
