// Export macro of the kiv_Adjustment module. The module is built with hidden
// visibility; only the entry point and the classes and records that the
// engine's other components link against carry this attribute.
#pragma once

#if defined(_WIN32)
#if defined(KIV_ADJUSTMENT_BUILD)
#define KIV_ADJUSTMENT_API __declspec(dllexport)
#else
#define KIV_ADJUSTMENT_API __declspec(dllimport)
#endif
#else
#define KIV_ADJUSTMENT_API __attribute__((visibility("default")))
#endif
