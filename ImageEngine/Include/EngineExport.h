// Export macro of the engine library (libimageengine), which plug-ins link
// against for the bitmap class, the platform calls, the logger and the Lua lock.
//
// On Windows: IMAGEENGINE_BUILD while compiling the library (exports),
// IMAGEENGINE_STATIC for code linked together with engine objects in one
// program (plain references), and otherwise its users (imports).
#pragma once

#if defined(_WIN32)
#if defined(IMAGEENGINE_BUILD)
#define IMAGEENGINE_API __declspec(dllexport)
#elif defined(IMAGEENGINE_STATIC)
#define IMAGEENGINE_API
#else
#define IMAGEENGINE_API __declspec(dllimport)
#endif
#else
#define IMAGEENGINE_API __attribute__((visibility("default")))
#endif
