// Marks the functions and data words that the executable exports by name:
// the heap and library functions, the allocator hooks, and the script
// natives and factories that a script machine finds again in the export
// table.
#pragma once

#if defined(_WIN32)
#define NBX_EXPORT __declspec(dllexport)
#else
#define NBX_EXPORT __attribute__((visibility("default")))
#endif
