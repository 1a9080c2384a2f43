// For a numeric loop whose every pass a fuzzing build would trace: a compare of a loop counter
// tells the fuzzer nothing, and tracing one over every sample or pixel can be most of what an input
// costs. Only Clang's coverage knows the attribute.
#pragma once

#if defined(__clang__)
#define TALVO_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TALVO_NO_COVERAGE
#endif
