#pragma once

// SAGASU_THREAD_SANITIZER is defined when the build is instrumented by ThreadSanitizer (GCC says
// so by __SANITIZE_THREAD__, Clang by __has_feature).
#if defined(__SANITIZE_THREAD__)
#define SAGASU_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SAGASU_THREAD_SANITIZER 1
#endif
#endif
