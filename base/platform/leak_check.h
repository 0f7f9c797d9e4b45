// Whether this build runs the leak checker (with AddressSanitizer or on its
// own): NBX_LEAK_CHECKED is defined then, and the checker's interface is in
// scope.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define NBX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define NBX_LEAK_CHECKED 1
#endif
#endif

#ifdef NBX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif
