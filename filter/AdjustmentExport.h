// Export macro of the kiv_Adjustment module. The module is built with hidden
// visibility; only the entry point and the classes and records that the
// engine's other components link against carry this attribute.
//
// On Windows: KIV_ADJUSTMENT_BUILD while compiling the module (exports),
// KIV_ADJUSTMENT_STATIC for code linked together with the module's objects
// in one program, as the tests are (plain references), and otherwise the
// users of the DLL (imports).
#pragma once

#if defined(_WIN32)
#if defined(KIV_ADJUSTMENT_BUILD)
#define KIV_ADJUSTMENT_API __declspec(dllexport)
#elif defined(KIV_ADJUSTMENT_STATIC)
#define KIV_ADJUSTMENT_API
#else
#define KIV_ADJUSTMENT_API __declspec(dllimport)
#endif
#else
#define KIV_ADJUSTMENT_API __attribute__((visibility("default")))
#endif
