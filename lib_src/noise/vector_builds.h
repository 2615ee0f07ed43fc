// The noise kernels are built for three instruction sets, the loader choosing
// one; their operations are exact integer ones and unfused IEEE ones, so every
// build gives the same bits, only wider. Under ThreadSanitizer the loader's
// choice would run before the sanitizer's runtime has started, so that build
// keeps the baseline alone.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEL_THREAD_SANITIZER 1
#endif
#endif
#if defined(ZORVEL_THREAD_SANITIZER)
#define ZORVEL_VECTOR_BUILDS
#else
#define ZORVEL_VECTOR_BUILDS __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
